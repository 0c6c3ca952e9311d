# Source lists: every subsystem folder, plus the platform layer of the target OS.
set(CORVANE_SUBSYSTEMS api link s7 net serial codec log util about)
set(CORVANE_CORE_SOURCES "")
foreach(dir IN LISTS CORVANE_SUBSYSTEMS)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND CORVANE_CORE_SOURCES ${sources})
endforeach()
if(WIN32)
  file(GLOB CORVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/win32/*.cpp
       ${PROJECT_SOURCE_DIR}/src/about/win32/*.cpp)
  set(CORVANE_SYSTEM_LIBS ws2_32 rasapi32 version user32 gdi32 shell32 winmm)
else()
  file(GLOB CORVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/posix/*.cpp
       ${PROJECT_SOURCE_DIR}/src/about/posix/*.cpp)
  find_package(Threads REQUIRED)
  set(CORVANE_SYSTEM_LIBS Threads::Threads)
endif()
