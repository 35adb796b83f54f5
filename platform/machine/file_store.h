// The machine's disk, as far as drivers see it: named files with byte contents. Names compare
// without regard to case, as on Windows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vm {

class FileStore {
  public:
    void Put(const std::string& name, std::vector<std::uint8_t> bytes);
    void Remove(const std::string& name);
    const std::vector<std::uint8_t>* Find(const std::string& name) const;

  private:
    static std::string Fold(const std::string& name);
    std::map<std::string, std::vector<std::uint8_t>> files_;
};

}  // namespace vm
