/*
 * Keeps file contents in memory under lower-case keys, so a Put under any casing of a name
 * replaces the same file.
 */
#include "platform/machine/file_store.h"

#include <cctype>

namespace vm {

std::string FileStore::Fold(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void FileStore::Put(const std::string& name, std::vector<std::uint8_t> bytes) {
    files_[Fold(name)] = std::move(bytes);
}

void FileStore::Remove(const std::string& name) {
    files_.erase(Fold(name));
}

// The pointer refers to the stored bytes and dangles once the file is removed.
const std::vector<std::uint8_t>* FileStore::Find(const std::string& name) const {
    auto it = files_.find(Fold(name));
    return it == files_.end() ? nullptr : &it->second;
}

}  // namespace vm
