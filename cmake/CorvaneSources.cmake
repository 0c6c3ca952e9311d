# Source lists: every subsystem folder, plus the platform layer of the target OS.
set(CORVANE_SUBSYSTEMS api link s7 net serial codec log util about)
set(CORVANE_CORE_SOURCES "")
foreach(dir IN LISTS CORVANE_SUBSYSTEMS)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND CORVANE_CORE_SOURCES ${sources})
endforeach()
if(WIN32)
  set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform/win32)
  file(GLOB CORVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${platform_dir}/*.cpp ${platform_dir}/about/*.cpp)
  set(CORVANE_SYSTEM_LIBS ws2_32 rasapi32 version user32 gdi32 shell32 winmm)
else()
  set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform/posix)
  file(GLOB CORVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${platform_dir}/*.cpp)
  find_package(Threads REQUIRED)
  set(CORVANE_SYSTEM_LIBS Threads::Threads)
endif()
# The platform files through which the library reaches sockets, serial devices
# and the clock, named apart so that the fuzz targets can link fakes instead.
set(CORVANE_PLATFORM_IO_SOURCES ${platform_dir}/TcpSocket.cpp ${platform_dir}/SerialDevice.cpp
                                ${platform_dir}/Clock.cpp)
list(REMOVE_ITEM CORVANE_PLATFORM_SOURCES ${CORVANE_PLATFORM_IO_SOURCES})
unset(platform_dir)
