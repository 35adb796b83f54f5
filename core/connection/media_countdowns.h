// The periodic timer's media duties, alike on both buses: the delayed media disconnect and
// connect, and the first tick's report of a disconnected medium.
#pragma once

#include "core/adapter_context.h"

namespace core {

void CountDownLinkLoss(AdapterContext* adapter);
void CountDownConnect(AdapterContext* adapter);
void ReportInitialMedia(AdapterContext* adapter);

}  // namespace core
