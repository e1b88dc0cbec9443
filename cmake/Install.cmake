# Install layout. lib/zkvmonitor/ holds what the build puts into bin/: the program finds its
# libraries (RUNPATH $ORIGIN), plug-in folders and models/ beside itself there. The program and
# the tools reach the PATH as links in bin/; the program resolves its folder through
# /proc/self/exe, and the loader resolves $ORIGIN the same way, so a link does not move it.
set(ZKV_PACKAGE_PREFIX /usr)
set(ZKV_INSTALL_DIR lib/zkvmonitor)
set(ZKV_DOC_DIR share/doc/zkvmonitor)
set(ZKV_CONFIG_DIR /etc/zkvmonitor)

# zkv_install_link(target link): a symbolic link made at install time, below the prefix when
# the link's path is relative.
function(zkv_install_link target link)
  if(NOT IS_ABSOLUTE ${link})
    set(link "\${CMAKE_INSTALL_PREFIX}/${link}")
  endif()
  install(CODE "
    get_filename_component(zkvLinkDir \"\$ENV{DESTDIR}${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${zkvLinkDir}\")
    file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}${link}\" SYMBOLIC)")
endfunction()

set(ZKV_PROGRAMS ZKVMonitor zkv-detect zkv-status)
install(TARGETS ${ZKV_PROGRAMS} zkvFunctions ZKQBase ZKQUi zkvOs zkvAliyunOss InferKit ZKQIpc
  RUNTIME DESTINATION ${ZKV_INSTALL_DIR}
  LIBRARY DESTINATION ${ZKV_INSTALL_DIR})
foreach(program ${ZKV_PROGRAMS})
  zkv_install_link(../${ZKV_INSTALL_DIR}/${program} bin/${program})
endforeach()

# Each plug-in keeps the folder it has in the build; its libraries are one folder up. A camera
# address template is a setting an integrator may adapt, so it lives in /etc (kept over
# upgrades as a configuration file) and the plug-in folder links to it.
set(ZKV_CONFFILES "")
foreach(plugin monitorSimulate MonitorAhua MonitorHik)
  if(NOT TARGET ${plugin})
    continue()
  endif()
  get_target_property(folder ${plugin} LIBRARY_OUTPUT_DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS ${plugin} LIBRARY DESTINATION ${ZKV_INSTALL_DIR}/${folder})
  set(template ${PROJECT_SOURCE_DIR}/plugins/rtsp/${folder}/camera.json)
  if(EXISTS ${template})
    install(FILES ${template} DESTINATION ${ZKV_CONFIG_DIR}/${folder})
    zkv_install_link(${ZKV_CONFIG_DIR}/${folder}/camera.json ${ZKV_INSTALL_DIR}/${folder}/camera.json)
    string(APPEND ZKV_CONFFILES "${ZKV_CONFIG_DIR}/${folder}/camera.json\n")
  endif()
endforeach()

# ONNX Runtime: Debian 12 has no package of it, so the library the build used goes along,
# under the name its SONAME gives, with its licence notices. A system package is a dependency.
if(NOT ORT_PC_FOUND)
  get_filename_component(ORT_LIBRARY_FILE ${ZKV_BIN_DIR}/libonnxruntime.so.1 REALPATH)
  install(FILES ${ORT_LIBRARY_FILE} DESTINATION ${ZKV_INSTALL_DIR} RENAME libonnxruntime.so.1)
  file(GLOB ORT_NOTICES "${ONNXRUNTIME_ROOT}/LICENSE*" "${ONNXRUNTIME_ROOT}/ThirdPartyNotices*")
  if(NOT ORT_NOTICES)
    message(WARNING "No licence notice of ONNX Runtime in ${ONNXRUNTIME_ROOT}: the package lacks it")
  endif()
  install(FILES ${ORT_NOTICES} DESTINATION ${ZKV_DOC_DIR}/onnxruntime)
endif()

if(ZKV_SHARED_MODELS)
  install(FILES ${ZKV_SHARED_MODELS} DESTINATION ${ZKV_INSTALL_DIR}/models)
  install(FILES ${ZKV_SHARED_DIR}/models/NOTICE DESTINATION ${ZKV_DOC_DIR}/models)
else()
  message(WARNING "No model in ${ZKV_SHARED_DIR}/models/dynamic: the package holds none")
endif()

# Host kit: the status block reader for C and C++ host programs, found through pkg-config.
install(TARGETS zkv_status ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/monitor/hoststatus/zkv_status.h DESTINATION include/zkvmonitor)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zkv-status.pc.in ${CMAKE_BINARY_DIR}/package/zkv-status.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/zkv-status.pc DESTINATION lib/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/monitor/hoststatus/zkv_status_example.c DESTINATION ${ZKV_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ZKV_DOC_DIR})

# systemd units: the build's copies start the build's program (build/systemd/), the
# installed ones the program on the PATH. None is enabled by installing.
foreach(unit zkvmonitor.service zkvmonitor-headless.service zkvmonitor@.service)
  set(ZKV_UNIT_PROGRAM ${ZKV_BIN_DIR}/ZKVMonitor)
  configure_file(${PROJECT_SOURCE_DIR}/scripts/systemd/${unit}.in ${CMAKE_BINARY_DIR}/systemd/${unit} @ONLY)
  set(ZKV_UNIT_PROGRAM ${ZKV_PACKAGE_PREFIX}/bin/ZKVMonitor)
  configure_file(${PROJECT_SOURCE_DIR}/scripts/systemd/${unit}.in ${CMAKE_BINARY_DIR}/package/systemd/${unit} @ONLY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/package/systemd/zkvmonitor.service
              ${CMAKE_BINARY_DIR}/package/systemd/zkvmonitor-headless.service
        DESTINATION lib/systemd/user)
install(FILES ${CMAKE_BINARY_DIR}/package/systemd/zkvmonitor@.service DESTINATION /lib/systemd/system)
