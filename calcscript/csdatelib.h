// The built-in date and time functions of calculation scripts. A date-time
// is a number of days from 30.12.1899 with the time of day as fraction;
// texts follow the process's fixed Russian date settings.
#pragma once

namespace cs {

class TInternalUnit;

// Registers the 17 date and time built-ins in their fixed order.
void RegisterDateFunctions(TInternalUnit& unit);

}  // namespace cs
