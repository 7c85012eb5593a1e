# Helpers shared by every area of the build.

# morvane_add_test(NAME SOURCES... [LIBS libs...] [ENV VAR=VAL...] [TIMEOUT s] [LABELS l...])
# A GoogleTest binary run through CTest, headless, with its own XDG folders. LABELS long keeps a
# slow binary out of ./test unless long tests are asked for.
function(morvane_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT MORVANE_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${MORVANE_TEST_BIN_DIR}"
    BUILD_RPATH "${MORVANE_ROOT}/lib")
  target_link_libraries(${name} PRIVATE ${T_LIBS} morvane_test_main GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Discovered tests reliably take only the first ENVIRONMENT entry: the source, build and tree
  # folders reach the tests through the shared test main (tests/support/test_main.cpp).
  set(env QT_QPA_PLATFORM=offscreen ${T_ENV})
  set(labels)
  if(T_LABELS)
    set(labels LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" ${labels})
endfunction()

# morvane_add_bundle(NAME EXTENSION SOURCES... [LIBS ...] [INFO_PLIST file] [RESOURCES files...]
#                    [DESTINATION dir])
# Builds lib<NAME>.so into <DESTINATION>/<NAME>.<EXTENSION>/Contents/Linux/ with its Info.plist
# (given CFBundleExecutable <NAME> when it names none) and resources beside it. DESTINATION
# defaults to the application's PlugIns folder.
function(morvane_add_bundle name extension)
  cmake_parse_arguments(B "" "INFO_PLIST;DESTINATION" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(NOT B_DESTINATION)
    set(B_DESTINATION "${MORVANE_PLUGINS_DIR}")
  endif()
  set(contents "${B_DESTINATION}/${name}.${extension}/Contents")
  add_library(${name} SHARED ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${contents}/Linux"
    BUILD_RPATH "$ORIGIN/../../../../lib;${MORVANE_ROOT}/lib")
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  if(B_INFO_PLIST)
    # The host finds the library by the information list's CFBundleExecutable, so the bundle
    # still loads when its folder is renamed; lists that do not name it get the target's name.
    file(READ "${B_INFO_PLIST}" info)
    if(NOT info MATCHES "<key>CFBundleExecutable</key>")
      string(FIND "${info}" "<dict>" at)
      if(at GREATER -1)
        math(EXPR at "${at} + 6")
        string(SUBSTRING "${info}" 0 ${at} head)
        string(SUBSTRING "${info}" ${at} -1 tail)
        set(info "${head}\n\t<key>CFBundleExecutable</key>\n\t<string>${name}</string>${tail}")
      endif()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${B_INFO_PLIST}")
    file(CONFIGURE OUTPUT "${contents}/Info.plist" CONTENT "${info}" @ONLY)
    # The desktop's files list the document types that file formats declare.
    if(extension STREQUAL "morvaneFileFormat")
      get_filename_component(plist "${B_INFO_PLIST}" ABSOLUTE)
      set_property(GLOBAL APPEND PROPERTY MORVANE_FILE_FORMAT_INFO_PLISTS "${plist}")
    endif()
  endif()
  foreach(res IN LISTS B_RESOURCES)
    get_filename_component(fname "${res}" NAME)
    configure_file("${res}" "${contents}/Resources/${fname}" COPYONLY)
  endforeach()
endfunction()

# morvane_add_fuzz_target(NAME SOURCES... [FLAGS ...] [SECONDS n] [CORPUS dir] [RSS_MB n] [TIMEOUT n])
# FLAGS are extra compile and link flags for clang, e.g. ${MORVANE_QT_CORE_FLAGS}. RSS_MB is the
# memory the target may use before an input counts as a failure; 4096 unless given. TIMEOUT is the
# per-input limit in seconds (60 unless given): an input slower than that fails as a crash does.
# A libFuzzer target built with clang's address and undefined-behaviour sanitizers, in its own
# sub-build (the rest of the tree is built with g++). Registered as a test that runs SECONDS.
function(morvane_add_fuzz_target name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS;RSS_MB;TIMEOUT" "SOURCES;FLAGS" ${ARGN})
  if(NOT MORVANE_FUZZ OR NOT MORVANE_BUILD_TESTS)
    return()
  endif()
  find_program(CLANGXX clang++)
  if(NOT CLANGXX)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  # Fuzz targets compile their sources (standard library only, or with Qt Core) directly with clang.
  set(srcs)
  foreach(s IN LISTS F_SOURCES)
    get_filename_component(abs "${s}" ABSOLUTE)
    list(APPEND srcs "${abs}")
  endforeach()
  set(out "${CMAKE_BINARY_DIR}/fuzz/${name}")
  set(corpus_dir "${CMAKE_BINARY_DIR}/fuzz/${name}-corpus")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/fuzz"
    COMMAND ${CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR} ${srcs} ${F_FLAGS} -o "${out}"
    DEPENDS ${srcs}
    COMMENT "Fuzz target ${name}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${name} ALL DEPENDS "${out}")
  set(corpus_args)
  if(F_CORPUS)
    set(corpus_args "${F_CORPUS}")
  endif()
  if(NOT F_RSS_MB)
    set(F_RSS_MB 4096)
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 60)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 MORVANE_FUZZ_RSS_MB=${F_RSS_MB}
            MORVANE_FUZZ_TIMEOUT=${F_TIMEOUT}
            "${CMAKE_SOURCE_DIR}/scripts/run-fuzz" "${out}" "${F_SECONDS}" "${corpus_dir}" ${corpus_args})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

# Compile and link flags for Qt Core, for fuzz targets built outside CMake's own compiler.
execute_process(COMMAND pkg-config --cflags --libs Qt6Core
  OUTPUT_VARIABLE _qt_core_flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
separate_arguments(MORVANE_QT_CORE_FLAGS UNIX_COMMAND "${_qt_core_flags} -fPIC")

# Fuzz targets that compile the glyph model need the glyph database too: classes a glyph does not
# store are looked up there. Link with -lz.
file(GLOB MORVANE_FUZZ_GLYPH_LOOKUP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/glyphdata/*.cpp)
list(APPEND MORVANE_FUZZ_GLYPH_LOOKUP_SOURCES ${CMAKE_SOURCE_DIR}/core/model/VQGlyphClasses.cpp
  ${CMAKE_SOURCE_DIR}/platform/Log.cpp ${CMAKE_SOURCE_DIR}/platform/PropertyList.cpp
  ${CMAKE_SOURCE_DIR}/platform/ClassRegistry.cpp ${CMAKE_SOURCE_DIR}/platform/Bundle.cpp
  ${CMAKE_SOURCE_DIR}/platform/InstallLayout.cpp ${CMAKE_SOURCE_DIR}/platform/FileUtils.cpp)

# Adds every sub-folder of the current folder that has a CMakeLists.txt (nested ones only through
# their parent), so that areas such as plugins/, tools/ and bench/ grow without editing a list.
macro(morvane_add_child_folders)
  file(GLOB_RECURSE _child_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _child_lists)
  foreach(_f IN LISTS _child_lists)
    get_filename_component(_d "${_f}" DIRECTORY)
    get_filename_component(_parent "${_d}" DIRECTORY)
    if(NOT EXISTS "${_parent}/CMakeLists.txt" OR "${_parent}" STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}")
      add_subdirectory("${_d}")
    endif()
  endforeach()
endmacro()
