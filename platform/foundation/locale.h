#pragma once
// The user's locale and time zone, as the process environment gives them.

#include <string>

namespace platform {

// "de_DE" from LC_ALL or LANG ("de_DE.UTF-8", "de_DE@euro"); "en_US" when
// unset or the plain "C"/"POSIX" locale.
std::string currentLocaleIdentifier();

// "Europe/Paris" from TZ (a leading ':' dropped) or /etc/timezone; "UTC"
// when neither names one.
std::string localTimeZoneName();

}  // namespace platform
