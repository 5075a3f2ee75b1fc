# The third-party libraries our code links, each behind an interface target
# (relay_dep_sqlite, relay_dep_ical, relay_dep_icu, relay_dep_boost_url).
#
# Every target links the shared libraries, except an executable marked with
# relay_link_statically(): it gets the static archives of the same Debian
# packages and a static libstdc++. The bridges are marked because a host starts
# one per request: with the shared libraries, resolving ICU's and libstdc++'s
# symbols at start-up was most of the work of a small request (about 5 of its
# 7 million instructions). Sanitizer builds keep the shared libraries.

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Boost 1.81 REQUIRED COMPONENTS url)

option(RELAY_STATIC_BRIDGES
  "Link agenda-relay and errand-relay with static ICU, libical, SQLite and Boost.URL" ON)

set(relay_static_archives sqlite3 ical icui18n icuuc icudata boost_url)
set(relay_static_available ON)
foreach(name IN LISTS relay_static_archives)
  find_library(RELAY_ARCHIVE_${name} NAMES lib${name}.a)
  if(NOT RELAY_ARCHIVE_${name})
    set(relay_static_available OFF)
  endif()
endforeach()

set(relay_link_static OFF)
if(RELAY_STATIC_BRIDGES AND NOT RELAY_SANITIZE)
  if(relay_static_available)
    set(relay_link_static ON)
  else()
    message(STATUS "Static archives missing: the bridges link the shared libraries")
  endif()
endif()

# Evaluated for the executable being linked (the head target).
set(relay_static_head "$<BOOL:$<TARGET_PROPERTY:RELAY_STATIC_LINK>>")

# relay_dependency(NAME SHARED <items...> STATIC <archives...>)
function(relay_dependency name)
  cmake_parse_arguments(D "" "" "SHARED;STATIC" ${ARGN})
  add_library(${name} INTERFACE)
  if(relay_link_static)
    # Compiling always takes the shared targets' include folders; only the
    # link of a marked executable swaps in the archives.
    foreach(item IN LISTS D_SHARED)
      target_include_directories(${name} SYSTEM INTERFACE
        $<TARGET_PROPERTY:${item},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_link_libraries(${name} INTERFACE
      "$<IF:${relay_static_head},${D_STATIC},${D_SHARED}>")
  else()
    target_link_libraries(${name} INTERFACE ${D_SHARED})
  endif()
endfunction()

# libical's archive is built against ICU, so ICU's archives follow it.
set(relay_icu_archives ${RELAY_ARCHIVE_icui18n} ${RELAY_ARCHIVE_icuuc} ${RELAY_ARCHIVE_icudata})
relay_dependency(relay_dep_icu SHARED ICU::i18n ICU::uc STATIC "${relay_icu_archives}")
relay_dependency(relay_dep_sqlite SHARED PkgConfig::SQLITE3 STATIC "${RELAY_ARCHIVE_sqlite3}")
relay_dependency(relay_dep_ical
  SHARED PkgConfig::LIBICAL STATIC "${RELAY_ARCHIVE_ical};${relay_icu_archives}")
relay_dependency(relay_dep_boost_url SHARED Boost::url STATIC "${RELAY_ARCHIVE_boost_url}")

# Marks executable TARGET to be linked with the static archives.
function(relay_link_statically target)
  if(relay_link_static)
    set_target_properties(${target} PROPERTIES RELAY_STATIC_LINK ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} m)
  endif()
endfunction()
