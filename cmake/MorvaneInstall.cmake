# `cmake --install build --prefix P` lays the tree out under the FHS:
#   P/bin/morvane, P/bin/morvane-thumbnailer
#   P/lib/morvane/               the shared libraries
#   P/lib/morvane/PlugIns/       the plug-in bundles (QuickLook/ beside it: the preview generator)
#   P/share/morvane/             resources (glyph data, tool shims)
#   P/share/{applications,icons,metainfo,mime,thumbnailers}/  the desktop's files (resources/desktop/)
# Every path a program or library looks for is relative to its own file ($ORIGIN, and
# platform::InstallLayout at run time), so any prefix works and a moved prefix keeps working.
set(MORVANE_INSTALL_LIBDIR lib/morvane)

function(_morvane_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _morvane_collect_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

foreach(program morvane morvane-thumbnailer)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${MORVANE_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

# Shared libraries of the tree's lib/ and the bundles' libraries, wherever in the tree they are
# built; libraries of tests and benchmarks stay out.
_morvane_collect_targets("${CMAKE_SOURCE_DIR}" _all_targets)
foreach(target IN LISTS _all_targets)
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT type STREQUAL "SHARED_LIBRARY" OR source_dir MATCHES "/(tests|bench|fuzz)(/|$)")
    continue()
  endif()
  get_target_property(out ${target} LIBRARY_OUTPUT_DIRECTORY)
  if(out STREQUAL "${MORVANE_ROOT}/lib")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${MORVANE_INSTALL_LIBDIR})
  elseif(out MATCHES "^${MORVANE_ROOT}/(PlugIns|QuickLook)/[^/]+/Contents/Linux$")
    # <bundle>/Contents/Linux/lib<Name>.so: four folders up is the library folder.
    file(RELATIVE_PATH rel "${MORVANE_ROOT}" "${out}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../../../..")
    install(TARGETS ${target} LIBRARY DESTINATION ${MORVANE_INSTALL_LIBDIR}/${rel})
  endif()
endforeach()

# The bundles' information lists and resources (their libraries come from the rules above, with
# the install RPATH), and the shared resources.
foreach(folder PlugIns QuickLook)
  install(DIRECTORY "${MORVANE_ROOT}/${folder}/" DESTINATION ${MORVANE_INSTALL_LIBDIR}/${folder}
          USE_SOURCE_PERMISSIONS OPTIONAL PATTERN "*.so" EXCLUDE)
endforeach()
install(DIRECTORY "${MORVANE_ROOT}/share/Morvane/" DESTINATION share/morvane USE_SOURCE_PERMISSIONS OPTIONAL)
install(FILES "${CMAKE_SOURCE_DIR}/cmake/deb/copyright" DESTINATION share/doc/morvane)
