#include "NetStat/program_resources.h"

namespace netstat {

namespace {

class OwnResources : public ResourceModule {
  public:
    const DialogTemplate* FindDialog(int id) const override {
        static const DialogTemplate window{256, "", 120, 40, {}};
        return id == window.id ? &window : nullptr;
    }
    std::optional<std::string> FindString(UINT) const override { return std::nullopt; }
    const IconResource* FindIcon(int) const override { return nullptr; }
    const MenuResource* FindMenu(int) const override { return nullptr; }
};

}  // namespace

const ResourceModule* ProgramResources() {
    static const OwnResources own;
    return &own;
}

}  // namespace netstat
