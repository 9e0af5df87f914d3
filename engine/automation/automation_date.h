#pragma once

// The automation interface's dates (VT_DATE): days since 1899-12-30 00:00,
// the time of day as the fraction. The engine's times are local times, and
// so are these.

#include "engine/base/xml_util.h"

namespace ZORAD {

// |time| as an automation date; milliseconds count. Meant for dates from
// 1899-12-30 on (earlier ones would need the format's odd negative form,
// and the engine has none).
double AutomationDate(const DateTime& time);

}  // namespace ZORAD
