target_sources(zkvmonitor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TDataPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCmdLineParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TQuitOnSignal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMonitorMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZKVMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZKVMonitorStartup.cpp)

# Nothing references the compiled-in resources by symbol, so from inside the static library
# the linker would drop them; their objects go straight into every program that links the core.
add_library(zkvmonitor_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/resources/resources.qrc)
target_link_libraries(zkvmonitor_resources PRIVATE Qt5::Core)
target_sources(zkvmonitor_core INTERFACE $<TARGET_OBJECTS:zkvmonitor_resources>)

add_executable(ZKVMonitor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(ZKVMonitor PRIVATE zkvmonitor_core)
add_dependencies(ZKVMonitor zkvCameraPlugins)
