# Configures and builds examples/c against an installed Corvane through
# find_package(Corvane), as a project of a user would, and checks that the
# package found is the installed one.
# Run with -DPREFIX=... -DSOURCE=... -DBINARY=... -DGENERATOR=... -DC_COMPILER=...
file(REMOVE_RECURSE ${BINARY})
# Another build type than the installed library's: the imported target serves it too.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
                        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_C_FLAGS=-Werror -DCMAKE_PREFIX_PATH=${PREFIX}
                        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the example against ${PREFIX} failed")
endif()
file(STRINGS ${BINARY}/CMakeCache.txt package_dir REGEX "^Corvane_DIR:")
if(NOT package_dir MATCHES "=${PREFIX}/")
  message(FATAL_ERROR "find_package(Corvane) took ${package_dir}, not the package in ${PREFIX}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the example against ${PREFIX} failed")
endif()
