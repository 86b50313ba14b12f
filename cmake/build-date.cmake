# Writes the date that the banner shows as built, "Feb 26 2013" (the day without a leading zero),
# into the header OUTPUT. The date is SOURCE_DATE_EPOCH's (in UTC) when that is set, so that a
# package's build repeats byte for byte; else it is the day of the build. The header is rewritten
# only when the date changes: a rebuild on the same day compiles nothing again.
#   cmake -DOUTPUT=<header> -P build-date.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP today "%m %d %Y" UTC)
else()
  string(TIMESTAMP today "%m %d %Y")
endif()
string(REPLACE " " ";" today "${today}")
list(GET today 0 month)
list(GET today 1 day)
list(GET today 2 year)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month "${month} - 1")
list(GET months ${month} month)
math(EXPR day "${day}")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "// Written by the build (cmake/build-date.cmake).
#pragma once
#define TARVELIN_BUILD_DATE \"${month} ${day} ${year}\"
")
