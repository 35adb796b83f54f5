// Identifiers of the resources in the resource library: dialog templates, controls, strings,
// icons and menus, as the applets load them.
#pragma once

namespace airtext {

// Dialog templates.
constexpr int IDD_TRAY_WINDOW = 256;
constexpr int IDD_REMOVE_ICON = 258;
// NetworkDialog builds this template and IDD_OTHER_NETWORK with the same controls, so
// IDC_NETWORK_NAME and IDC_KEY1 occur in both; only the dialog id and the caption tell them apart.
constexpr int IDD_ADHOC_NETWORK = 259;
constexpr int IDD_OTHER_NETWORK = 260;
// The add, rename and delete dialogs, 261 to 263, come from one builder, ProfileDialog, and share
// the edit box IDC_PROFILE_NAME.
constexpr int IDD_ADD_PROFILE = 261;
constexpr int IDD_RENAME_PROFILE = 262;
constexpr int IDD_DELETE_PROFILE = 263;
constexpr int IDD_CONFIG = 264;
constexpr int IDD_WEP = 265;
constexpr int IDD_ABOUT = 266;
constexpr int IDD_LINK = 267;
constexpr int IDD_CONFIG_PORTRAIT = 268;
constexpr int IDD_WEP_NARROW = 269;
constexpr int IDD_ABOUT_NARROW = 270;
constexpr int IDD_LINK_PORTRAIT = 271;
constexpr int IDD_PCMCIA = 273;
constexpr int IDD_TEST = 280;
constexpr int IDD_TEST_PORTRAIT = 281;
// IDC_ABOUT_BOX_TITLE has the value 990 too. Dialog templates and controls are looked up in
// separate number spaces, so the two do not collide.
constexpr int IDD_ABOUT_BOX = 990;

// Controls.
constexpr int IDC_ABOUT_BOX_TITLE = 990;
constexpr int IDC_ABOUT_BOX_VERSION = 991;
constexpr int IDC_ABOUT_BOX_NOTICE = 992;
constexpr int IDC_ABOUT_BOX_MAKER = 993;
constexpr int IDC_NETWORK_NAME = 1024;
constexpr int IDC_PROFILE_NAME = 1025;
constexpr int IDC_REMOVE_STARTUP = 1026;
constexpr int IDC_DRIVER_DATE = 1027;
constexpr int IDC_APPLET_DATE = 1028;
constexpr int IDC_APPLET_VERSION = 1029;
constexpr int IDC_FIRMWARE_VERSION = 1030;
constexpr int IDC_STATION_ADDRESS = 1031;
// The four key boxes run without a gap from 1032 to 1035, and their labels lie exactly 40 higher:
// IDC_KEY3 is 1034 and IDC_KEY3_LABEL is 1074. Renumbering one run alone ends that relation.
constexpr int IDC_KEY1 = 1032;
constexpr int IDC_KEY2 = 1033;
constexpr int IDC_KEY3 = 1034;
constexpr int IDC_KEY4 = 1035;
constexpr int IDC_PASS_PHRASE = 1036;
constexpr int IDC_SSID_ECHO = 1038;
constexpr int IDC_SSID = 1039;
constexpr int IDC_RATE = 1040;
constexpr int IDC_NETWORK_TYPE = 1041;
constexpr int IDC_MAKER = 1042;
constexpr int IDC_STATION_NAME = 1043;
constexpr int IDC_PRODUCT = 1044;
constexpr int IDC_PROFILE = 1045;
constexpr int IDC_DEFAULT_KEY = 1046;
constexpr int IDC_NOTICE = 1047;
constexpr int IDC_DRIVER_VERSION = 1048;
constexpr int IDC_WEP_MODE = 1050;
constexpr int IDC_PICTURE = 1051;
constexpr int IDC_QUALITY_TEXT = 1052;
constexpr int IDC_SIGNAL_TEXT = 1053;
constexpr int IDC_CHANNEL = 1054;
constexpr int IDC_CHANNEL_SPIN = 1055;
constexpr int IDC_RECEIVED = 1056;
constexpr int IDC_SENT = 1057;
constexpr int IDC_STATE = 1058;
constexpr int IDC_QUALITY_BAR = 1059;
constexpr int IDC_SIGNAL_BAR = 1060;
constexpr int IDC_RECONNECT = 1061;
constexpr int IDC_DEFAULTS = 1062;
constexpr int IDC_RELOAD = 1063;
constexpr int IDC_APPLY = 1064;
constexpr int IDC_USE_PASS_PHRASE = 1065;
constexpr int IDC_USE_KEYS = 1066;
constexpr int IDC_IO_BASE = 1067;
constexpr int IDC_INTERRUPT = 1068;
// The labels from here to 1077 have ids of their own, so code can address each one. The captions
// in the tray dialogs share IDC_STATIC instead and cannot be told apart by id.
constexpr int IDC_CHANNEL_LABEL = 1071;
constexpr int IDC_KEY1_LABEL = 1072;
constexpr int IDC_KEY2_LABEL = 1073;
constexpr int IDC_KEY3_LABEL = 1074;
constexpr int IDC_KEY4_LABEL = 1075;
constexpr int IDC_DEFAULT_KEY_LABEL = 1076;
constexpr int IDC_PASS_PHRASE_LABEL = 1077;
constexpr int IDC_RADIO_SWITCH = 1078;
constexpr int IDC_KEYS_AS_TEXT = 1079;
constexpr int IDC_KEYS_AS_HEX = 1080;
constexpr int IDC_POWER_SAVE = 1082;
constexpr int IDC_SURVEY_LIST = 1090;
constexpr int IDC_SCAN = 1091;

// Strings.
constexpr unsigned IDS_TIP_NONE = 16384;
constexpr unsigned IDS_TIP_POOR = 16385;
constexpr unsigned IDS_TIP_GOOD = 16386;
constexpr unsigned IDS_TIP_FAIR = 16387;
constexpr unsigned IDS_TIP_EXCELLENT = 16388;
constexpr unsigned IDS_APPLET_NAME = 16389;
constexpr unsigned IDS_APPLET_INFO = 16390;
constexpr unsigned IDS_SHEET_CAPTION = 16392;
constexpr unsigned IDS_DRIVER_ERROR = 16393;
constexpr unsigned IDS_PROFILE_NAME_EMPTY = 16394;
constexpr unsigned IDS_ADAPTER_UNKNOWN = 16399;
constexpr unsigned IDS_NO_ADAPTER = 16402;
constexpr unsigned IDS_LEVEL_NONE = 16403;
constexpr unsigned IDS_LEVEL_POOR = 16404;
constexpr unsigned IDS_LEVEL_GOOD = 16405;
constexpr unsigned IDS_LEVEL_FAIR = 16406;
constexpr unsigned IDS_LEVEL_EXCELLENT = 16407;
constexpr unsigned IDS_LEVEL_NOT_AVAILABLE = 16408;
constexpr unsigned IDS_STATE_OUT_OF_RANGE = 16411;
constexpr unsigned IDS_STATE_AD_HOC = 16412;
constexpr unsigned IDS_STATE_DISCONNECTED = 16413;
constexpr unsigned IDS_UNKNOWN = 16415;
constexpr unsigned IDS_STATE_ASSOCIATED = 16416;
constexpr unsigned IDS_STATE_STOPPED = 16417;
constexpr unsigned IDS_STATE_SEARCHING = 16419;
constexpr unsigned IDS_STATE_STARTING = 16420;
constexpr unsigned IDS_STATE_NO_ADAPTER = 16421;
constexpr unsigned IDS_NETWORK_TYPE_FIRST = 16422;  // three: 16422..16424
constexpr unsigned IDS_RATE_FIRST = 16425;          // six: 16425..16430
constexpr unsigned IDS_WEP_MODE_FIRST = 16431;      // three: 16431..16433
constexpr unsigned IDS_PASS_PHRASE_EMPTY = 16434;
// This text and the next each hold one %d and must be formatted with an integer; the two
// hexadecimal messages after them take no argument.
constexpr unsigned IDS_KEY_TOO_SHORT = 16435;
constexpr unsigned IDS_KEY_EXPECTED_LENGTH = 16436;
constexpr unsigned IDS_KEY_NOT_HEX = 16437;
constexpr unsigned IDS_KEY_HEX_HINT = 16438;
constexpr unsigned IDS_RADIO_OFF_STATE = 16441;
// The text under this id is "Radio &Off", and IDS_RADIO_OFF_BUTTON holds "Radio &On". Choose
// between them by the text wanted, not by the name.
constexpr unsigned IDS_RADIO_ON_BUTTON = 16444;
constexpr unsigned IDS_RADIO_OFF_BUTTON = 16445;
// Text and hex ids alternate from here to 16451. The counts in a pair describe the same key, as
// one byte takes two hex digits: 5 characters are 10 digits, 13 are 26.
constexpr unsigned IDS_KEYS_TEXT_5 = 16446;
constexpr unsigned IDS_KEYS_HEX_5 = 16447;
constexpr unsigned IDS_KEYS_TEXT_13 = 16448;
constexpr unsigned IDS_KEYS_HEX_13 = 16449;
constexpr unsigned IDS_KEYS_TEXT_OFF = 16450;
constexpr unsigned IDS_KEYS_HEX_OFF = 16451;
constexpr unsigned IDS_TIP_NOT_PROTECTED = 16452;
constexpr unsigned IDS_POWER_SAVE_FIRST = 16453;  // three: 16453..16455

// Icons.
constexpr int IDI_APPLICATION_ICON = 128;
// In this pair the pressed icon has the lower number, the reverse of the 512 to 519 group, so no
// single offset leads from plain to pressed for all tray icons.
constexpr int IDI_TRAY_UNPROTECTED_PRESSED = 136;
constexpr int IDI_TRAY_UNPROTECTED = 137;
constexpr int IDI_TRAY_STRONG = 512;
constexpr int IDI_TRAY_MEDIUM = 513;
constexpr int IDI_TRAY_WEAK = 514;
constexpr int IDI_TRAY_RADIO_OFF = 515;
// Pressed icons from here to 519 are the plain ones plus 4: IDI_TRAY_WEAK is 514 and its pressed
// form 518.
constexpr int IDI_TRAY_STRONG_PRESSED = 516;
constexpr int IDI_TRAY_MEDIUM_PRESSED = 517;
constexpr int IDI_TRAY_WEAK_PRESSED = 518;
constexpr int IDI_TRAY_RADIO_OFF_PRESSED = 519;

// Menus.
constexpr int IDR_TRAY_MENU = 129;

// Tray menu commands.
constexpr unsigned ID_TRAY_CONFIGURE = 0x8000;
constexpr unsigned ID_TRAY_EXIT = 0x8001;
constexpr unsigned ID_TRAY_ADHOC_NETWORK = 0x8002;
constexpr unsigned ID_TRAY_OTHER_NETWORK = 0x8003;
constexpr unsigned ID_TRAY_REMOVE_ICON = 0x8004;
constexpr unsigned ID_TRAY_STATUS = 0x8005;
constexpr unsigned ID_TRAY_ABOUT = 0x8006;
constexpr unsigned ID_TRAY_ADD_PROFILE = 0x8007;
constexpr unsigned ID_TRAY_DELETE_PROFILE = 0x8008;
constexpr unsigned ID_TRAY_RENAME_PROFILE = 0x8009;
constexpr unsigned ID_TRAY_RADIO_ON = 0x800A;
constexpr unsigned ID_TRAY_RADIO_OFF = 0x800B;
// The values skip 0x800C and 0x800D and do not follow the menu order, so a command id cannot serve
// as an item position.
constexpr unsigned ID_TRAY_ENCRYPTION = 0x800E;
// The menu shows this command as "Site Survey...".
constexpr unsigned ID_TRAY_TEST = 0x8010;

}  // namespace airtext
