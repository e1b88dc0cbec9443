target_sources(zkvmonitor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TDataPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCmdLineParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TQuitOnSignal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLanguage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TShutdownWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRunningFlags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFatalEnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TQtMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMonitorMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZKVMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZKVMonitorStartup.cpp)

# Interface translations: the .ts sources are kept in the repository, the .qm files are
# built from them and compiled into the program under :/translations.
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools)
qt5_add_translation(ZKV_QM_FILES ${CMAKE_CURRENT_LIST_DIR}/resources/translations/zkvmonitor_en.ts)
set(ZKV_QM_ENTRIES "")
foreach(qm ${ZKV_QM_FILES})
  get_filename_component(qmName ${qm} NAME)
  string(APPEND ZKV_QM_ENTRIES "<file>${qmName}</file>")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/translations.qrc
     CONTENT "<RCC><qresource prefix=\"/translations\">${ZKV_QM_ENTRIES}</qresource></RCC>\n")
# Listed before the .qm files exist, so rcc gets its dependencies from the macro, not AUTORCC.
qt5_add_resources(ZKV_QM_RESOURCE ${CMAKE_CURRENT_BINARY_DIR}/translations.qrc)

# Nothing references the compiled-in resources by symbol, so from inside the static library
# the linker would drop them; their objects go straight into every program that links the core.
add_library(zkvmonitor_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/resources/resources.qrc ${ZKV_QM_RESOURCE})
target_link_libraries(zkvmonitor_resources PRIVATE Qt5::Core)
target_sources(zkvmonitor_core INTERFACE $<TARGET_OBJECTS:zkvmonitor_resources>)

add_executable(ZKVMonitor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(ZKVMonitor PRIVATE zkvmonitor_core)
zkv_export_stopwatch(ZKVMonitor)
add_dependencies(ZKVMonitor zkvCameraPlugins)
