target_sources(zkvmonitor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TDataPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCmdLineParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TQuitOnSignal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMonitorMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZKVMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZKVMonitorStartup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/resources.qrc)

add_executable(ZKVMonitor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(ZKVMonitor PRIVATE zkvmonitor_core)
zkv_export_stopwatch(ZKVMonitor)
add_dependencies(ZKVMonitor zkvCameraPlugins)
