// Resources as a resource library holds them: dialog templates (in dialog units), strings,
// icons and menus, looked up by identifier. A module is what LoadLibrary of a resource library
// yields; the framework takes its resources from the module set with AfxSetResourceHandle.
#pragma once

#ifdef _WIN32
// The Windows face.
#include "platform/mfc/win32/resources.h"
#else

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/winuser.h"

enum class ControlKind {
    Static,       // text label
    Icon,         // static picture showing an icon resource
    GroupBox,     // frame with a caption around related controls
    PushButton,   // command button
    CheckBox,     // automatic check box
    RadioButton,  // automatic radio button; WS_GROUP on the first of a group
    Edit,
    ComboBox,  // editable (drop-down) combo box
    DropList,  // combo box with a fixed list
    ListBox,
    ListView,  // report-style list control
    Spin,      // up-down control attached to the control before it
    Progress,
};

// Style bits of a control template.
constexpr std::uint32_t kStyleGroup = 0x1;  // starts a radio group / tab group
constexpr std::uint32_t kStyleDisabled = 0x2;
constexpr std::uint32_t kStyleHidden = 0x4;
constexpr std::uint32_t kStyleDefault = 0x8;    // the default push button
constexpr std::uint32_t kStylePassword = 0x10;  // edit shows '*' for each character
constexpr std::uint32_t kStyleNumber = 0x20;    // edit takes digits only
constexpr std::uint32_t kStyleReadOnly = 0x40;
constexpr std::uint32_t kStyleCentre = 0x80;      // static text centred
constexpr std::uint32_t kStyleRight = 0x100;      // static text right-aligned
constexpr std::uint32_t kStyleMultiLine = 0x200;  // static text wraps over several lines

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int id = IDC_STATIC;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint32_t style = 0;
    int icon = 0;  // icon resource of an Icon control
    // Items a combo or list box holds when the dialog opens (the template's initialisation data).
    std::vector<std::string> items;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0;  // dialog units
    std::vector<ControlTemplate> controls;
};

struct IconResource {
    int id = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // row by row, alpha in the top byte
};

struct MenuItemResource {
    UINT id = 0;  // 0 for a separator or a popup
    std::string text;
    UINT flags = MF_STRING;
    std::vector<MenuItemResource> popup;  // items of a popup submenu
};

struct MenuResource {
    int id = 0;
    std::vector<MenuItemResource> items;
};

// A loaded resource library.
class ResourceModule {
  public:
    virtual ~ResourceModule() = default;
    virtual const DialogTemplate* FindDialog(int id) const = 0;
    virtual std::optional<std::string> FindString(UINT id) const = 0;
    virtual const IconResource* FindIcon(int id) const = 0;
    virtual const MenuResource* FindMenu(int id) const = 0;
};

// The module the framework loads resources from; null means the application's own, which holds
// nothing.
void AfxSetResourceHandle(const ResourceModule* module);
const ResourceModule* AfxGetResourceHandle();

// LoadString: copies string `id` of `module` into `buffer` (at most `size`-1 characters plus a
// terminator) and returns its length; 0 when the string does not exist.
int LoadString(const ResourceModule* module, UINT id, char* buffer, int size);
// The framework's form: the text of string `id` of the resource module, empty when absent.
std::string AfxLoadString(UINT id);
// The icon a control panel shows for an applet (NEWCPLINFO's hIcon): here the identifier of
// icon `id` when `module` holds it, else 0.
std::uint32_t LoadAppletIcon(const ResourceModule* module, int id);

#endif  // _WIN32
