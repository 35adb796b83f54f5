// airtext_rc OUT_DIR: writes the resource library's tables as a resource script (airtext.rc)
// and the files it names, for windres to compile into airtext.dll.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/airtext/resource_tables.h"
#include "tools/airtext_rc/rc_script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: airtext_rc OUT_DIR\n");
        return 2;
    }
    try {
        airtext_rc::ResourceTables tables{
            airtext::StringTable(), {}, {}, airtext::Icons(), airtext::Menus()};
        for (auto& d : airtext::PanelDialogs()) {
            (d.id == airtext::IDD_ABOUT_BOX ? tables.dialogs : tables.pages).push_back(d);
        }
        for (auto& d : airtext::TrayDialogs()) tables.dialogs.push_back(d);

        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        for (const auto& file : airtext_rc::ResourceScript(tables)) {
            std::ofstream out(dir / file.name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()),
                      static_cast<std::streamsize>(file.bytes.size()));
            if (!out) throw std::runtime_error("cannot write " + (dir / file.name).string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "airtext_rc: %s\n", e.what());
        return 1;
    }
    return 0;
}
