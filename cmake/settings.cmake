# One place for the language level, warnings and sanitizers. Linked PRIVATE by
# every target of ours and by no third-party code.
add_library(relay_settings INTERFACE)
target_compile_features(relay_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(relay_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough -Werror
  # GCC 12 reports false -Wrestrict positives inside std::string at -O3.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

if(RELAY_SANITIZE)
  target_compile_options(relay_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(relay_settings INTERFACE -fsanitize=address,undefined)
endif()

# Tests get the same warnings, without -Wconversion noise from gtest macros.
add_library(relay_test_settings INTERFACE)
target_link_libraries(relay_test_settings INTERFACE relay_settings)
target_compile_options(relay_test_settings INTERFACE -Wno-conversion -Wno-sign-conversion)
# With the sanitizers' instrumentation, GCC 12 reports false
# -Wmaybe-uninitialized inside <regex> and <functional> used by the tests.
if(RELAY_SANITIZE)
  target_compile_options(relay_test_settings INTERFACE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()

# Adds a GoogleTest executable NAME from SOURCES, linked with LIBS.
function(relay_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE relay_test_settings GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # One variable per property: gtest_discover_tests splits a list at ";".
    PROPERTIES ENVIRONMENT TZ=Europe/Berlin ENVIRONMENT_MODIFICATION LANG=set:C.UTF-8)
endfunction()

# A store bridge: its logic as the static library LIBRARY from SOURCES (headers
# under include/, built on relay_runtime), and, where the real store is built,
# the program NAME from main.cpp, which wires LIBRARY to that store. The
# program is linked statically (relay_link_statically) and installed.
function(relay_add_bridge name)
  cmake_parse_arguments(B "" "LIBRARY" "SOURCES" ${ARGN})
  add_library(${B_LIBRARY} STATIC ${B_SOURCES})
  target_include_directories(${B_LIBRARY} PUBLIC include)
  target_link_libraries(${B_LIBRARY} PUBLIC relay_runtime PRIVATE relay_settings)
  if(TARGET relay_store)
    add_executable(${name} src/main.cpp)
    target_link_libraries(${name} PRIVATE ${B_LIBRARY} relay_store relay_settings)
    relay_link_statically(${name})
    install(TARGETS ${name})
  endif()
endfunction()
