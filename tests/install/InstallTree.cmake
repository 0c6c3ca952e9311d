# Installs the build tree into a fresh prefix, moves that prefix elsewhere and
# checks what lies there: exactly the public files, the library's soname links,
# no path back into the build tree, the source tree or the first prefix, and a
# tool that still finds the library from the new place.
# Run with -DBUILD_TREE -DSOURCE_TREE -DWORK -DLIBDIR -DINCLUDEDIR -DBINDIR -DMANDIR -DVERSION
# -DWITH_TOOL -DWITH_MAN.
set(staged ${WORK}/staged)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_TREE} --prefix ${staged}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_TREE} failed")
endif()
file(RENAME ${staged} ${prefix})

# Exactly these files; the static library and the test programmes stay behind.
set(package ${LIBDIR}/cmake/Corvane)
set(expected
    ${INCLUDEDIR}/corvane.h
    ${LIBDIR}/libcorvane.so
    ${LIBDIR}/libcorvane.so.0
    ${LIBDIR}/libcorvane.so.${VERSION}
    ${package}/CorvaneConfig.cmake
    ${package}/CorvaneConfigVersion.cmake
    ${package}/CorvaneTargets.cmake
    ${LIBDIR}/pkgconfig/corvane.pc)
if(WITH_TOOL)
  list(APPEND expected ${BINDIR}/corvane)
endif()
if(WITH_MAN)
  list(APPEND expected ${MANDIR}/man1/corvane.1)
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
# One targets file per installed build type (CorvaneTargets-relwithdebinfo.cmake).
set(per_config ${found})
list(FILTER per_config INCLUDE REGEX "^${package}/CorvaneTargets-[a-z]+\\.cmake$")
list(LENGTH per_config per_config_count)
if(NOT per_config_count EQUAL 1)
  message(FATAL_ERROR "expected one per-build-type targets file, found: ${per_config}")
endif()
list(REMOVE_ITEM found ${per_config})
set(unexpected ${found})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
if(unexpected OR missing)
  message(FATAL_ERROR "installed files differ; unexpected: ${unexpected}; missing: ${missing}")
endif()

# libcorvane.so -> libcorvane.so.0 -> libcorvane.so.<version>
foreach(link_and_target "libcorvane.so:libcorvane.so.0" "libcorvane.so.0:libcorvane.so.${VERSION}")
  string(REPLACE ":" ";" pair ${link_and_target})
  list(GET pair 0 link)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/${link})
    message(FATAL_ERROR "${LIBDIR}/${link} is no symbolic link")
  endif()
  file(READ_SYMLINK ${prefix}/${LIBDIR}/${link} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${LIBDIR}/${link} points to ${points_to}, not ${target}")
  endif()
endforeach()

# The package and pkg-config files name places relative to themselves only.
list(APPEND per_config ${package}/CorvaneConfig.cmake ${package}/CorvaneConfigVersion.cmake
     ${package}/CorvaneTargets.cmake ${LIBDIR}/pkgconfig/corvane.pc)
foreach(text_file IN LISTS per_config)
  file(READ ${prefix}/${text_file} text)
  foreach(tree ${BUILD_TREE} ${SOURCE_TREE} ${WORK})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${text_file} names ${tree}: the installed tree cannot be moved")
    endif()
  endforeach()
endforeach()

if(WITH_TOOL)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
                          ${prefix}/${BINDIR}/corvane --help
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed tool does not run from the moved prefix (${status})")
  endif()
endif()
