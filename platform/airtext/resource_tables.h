// The tables the resource library is made of; airtext.cpp serves them as a resource module.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/airtext/resource_ids.h"
#include "platform/mfc/resources.h"

namespace airtext {

const std::map<unsigned, std::string>& StringTable();
std::vector<DialogTemplate> PanelDialogs();
std::vector<DialogTemplate> TrayDialogs();
std::vector<IconResource> Icons();
std::vector<MenuResource> Menus();

}  // namespace airtext
