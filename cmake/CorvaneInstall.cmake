# What `cmake --install <tree> --prefix P` puts in place: the header, the shared
# library (on Windows the DLL in bin and its import library in lib), a CMake
# package giving the imported target Corvane::corvane, a pkg-config file and the
# command-line tool. Every path in them is relative to the prefix, so an
# installed tree may be moved. The static library and the tests stay behind.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)

install(TARGETS corvane EXPORT CorvaneTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/corvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# 32-bit Windows callers name the stdcall exports decorated (_GetByte@8); they
# link through the import library that maps those names (src/CMakeLists.txt).
get_target_property(corvane_caller_import corvane CORVANE_CALLER_IMPORT_LIB)
set(CORVANE_CALLER_IMPORT_NAME "")
if(corvane_caller_import)
  install(FILES ${corvane_caller_import} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  get_filename_component(CORVANE_CALLER_IMPORT_NAME ${corvane_caller_import} NAME)
endif()

# The CMake package.
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/install/CorvaneConfig.cmake
                              INSTALL_DESTINATION ${CORVANE_INSTALL_CMAKEDIR}
                              PATH_VARS CMAKE_INSTALL_LIBDIR)
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/CorvaneConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/CorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/install/CorvaneConfigVersion.cmake
        DESTINATION ${CORVANE_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own place (${pcfiledir}).
file(RELATIVE_PATH CORVANE_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" CORVANE_PC_PREFIX_FROM_PCDIR "${CORVANE_PC_PREFIX_FROM_PCDIR}")
if(WIN32)
  set(CORVANE_PC_LIBNAME Corvane)
else()
  set(CORVANE_PC_LIBNAME corvane)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane.pc.in ${PROJECT_BINARY_DIR}/install/corvane.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/corvane.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The command-line tool finds the library relative to itself.
if(TARGET corvane_cli)
  file(RELATIVE_PATH corvane_lib_from_bin /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  if(APPLE)
    set_target_properties(corvane_cli PROPERTIES INSTALL_RPATH "@loader_path/${corvane_lib_from_bin}")
  elseif(NOT WIN32)
    set_target_properties(corvane_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${corvane_lib_from_bin}")
  endif()
  install(TARGETS corvane_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
