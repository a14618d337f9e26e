# Writes BUILD/check-includes.ninja for tools/check-includes.sh: a syntax-only
# compile, with clang, of every source that a unity unit of the configured
# tree BUILD compiles after another one, on its own and with its unit's flags
# (read from compile_commands.json). A source that leans on what an earlier
# source of its unit included or declared fails there. The first source of a
# unit already compiles on its own in the build.
#
# The standard headers most sources use come precompiled, once per set of
# code-generation flags (STD_HEADERS below; the test programs' with GoogleTest
# as in the build): a source that misses one of those is left to a tree built
# without unity. Everything the project declares is checked.
if(NOT BUILD)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -P tools/check-includes.cmake")
endif()
get_filename_component(BUILD "${BUILD}" ABSOLUTE)
set(STD_HEADERS string memory vector optional cstdint algorithm cmath filesystem mutex cstdlib functional
    fstream cstdio map cstddef string_view thread atomic cstring utility chrono)
set(work "${BUILD}/check-includes")
file(MAKE_DIRECTORY "${work}/pch")
set(std_text "")
foreach(h IN LISTS STD_HEADERS)
  string(APPEND std_text "#include <${h}>\n")
endforeach()
file(WRITE "${work}/pch/std.hxx" "${std_text}")
file(WRITE "${work}/pch/test.hxx" "#include <gtest/gtest.h>\n${std_text}")

file(READ "${BUILD}/compile_commands.json" db)
string(JSON count LENGTH "${db}")
math(EXPR last "${count} - 1")
# Its own log and dependency files: the tree's build keeps its own.
string(CONCAT rules "builddir = check-includes\n"
          "rule pch\n  command = $cmd -x c++-header $in -o $out\n  description = precompiling $out\n"
          "rule check\n  command = $cmd -fsyntax-only -MD -MF $out.d -MT $out $in && touch $out\n"
          "  depfile = $out.d\n  deps = gcc\n  description = $in\n")
set(edges "")
set(signatures "")
set(checked 0)
foreach(i RANGE ${last})
  string(JSON unit GET "${db}" ${i} file)
  if(NOT unit MATCHES "/Unity/unity_[^/]*\\.(cxx|c)$")
    continue()
  endif()
  file(STRINGS "${unit}" sources REGEX "^#include \"")
  list(LENGTH sources n)
  if(n LESS 2)
    continue()
  endif()
  list(REMOVE_AT sources 0)
  string(JSON command GET "${db}" ${i} command)
  # The unit's compiler, output and input give way to clang and one source.
  if(NOT command MATCHES "^([^ ]+) (.*) -o [^ ]+ -c [^ ]+$")
    message(FATAL_ERROR "unexpected compile command for ${unit}")
  endif()
  set(flags "${CMAKE_MATCH_2}")
  set(test FALSE)
  if(flags MATCHES "cmake_pch\\.hxx")
    set(test TRUE)
  endif()
  # The build's own precompiled header (GCC's or clang's) gives way to the check's.
  string(REGEX REPLACE " -Xclang -include-pch -Xclang [^ ]+ -Xclang -include -Xclang [^ ]+" "" flags "${flags}")
  string(REGEX REPLACE " -include [^ ]+cmake_pch\\.hxx" "" flags "${flags}")
  string(REPLACE " -Winvalid-pch" "" flags "${flags}")
  set(flags "${flags} -w")
  if(unit MATCHES "\\.c$")
    set(compiler clang)
    set(pch_dep "")
    set(pch_use "")
  else()
    set(compiler clang++)
    # What a precompiled header must share with its users: the code-generation
    # flags, not the include folders, macros or warnings.
    string(REGEX REPLACE " -isystem [^ ]+" "" signature " ${flags}")
    string(REGEX REPLACE " -[IDW][^ ]*" "" signature "${signature}")
    if(test)
      string(PREPEND signature "test ")
    endif()
    list(FIND signatures "${signature}" k)
    if(k LESS 0)
      list(LENGTH signatures k)
      list(APPEND signatures "${signature}")
      if(test)
        set(header "${work}/pch/test.hxx")
        string(REGEX REPLACE "^test " "" signature "${signature}")
      else()
        set(header "${work}/pch/std.hxx")
      endif()
      string(APPEND edges "build check-includes/pch/${k}.pch: pch ${header}\n"
                          "  cmd = clang++ ${signature}\n")
    endif()
    set(pch_dep " || check-includes/pch/${k}.pch")
    set(pch_use " -include-pch check-includes/pch/${k}.pch")
  endif()
  string(REPLACE "$" "$$" flags "${flags}")
  foreach(line IN LISTS sources)
    string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" src "${line}")
    math(EXPR checked "${checked} + 1")
    string(APPEND edges "build check-includes/${checked}.ok: check ${src}${pch_dep}\n"
                        "  cmd = ${compiler} ${flags}${pch_use}\n")
  endforeach()
endforeach()
file(WRITE "${BUILD}/check-includes.ninja" "${rules}${edges}")
list(LENGTH signatures pchs)
message(STATUS "${checked} sources to check, ${pchs} precompiled headers")
