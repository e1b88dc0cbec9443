# The Debian package (CPack's DEB generator, the `package` target): what cmake/Install.cmake
# installs, below /usr, with the dependencies dpkg-shlibdeps finds in its programs and those
# the cameras load at run time.
set(ZKV_PACKAGE_MAINTAINER "ZKVMonitor maintainers <zkvmonitor@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zkvmonitor)
set(CPACK_PACKAGE_VENDOR Quillmore)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Person detection on a machine's cameras for its control program")
set(CPACK_PACKAGE_DESCRIPTION "ZKVMonitor watches a machine's work area through up to four cameras \
and tells the machine's control program, per camera, through a shared-memory status block \
whether a person is in view. The package holds the program, its camera plug-ins, the person \
detector model, ONNX Runtime, the tools zkv-status and zkv-detect, the status block reader for \
host programs (pkg-config zkv-status) and systemd units (not enabled).")
# Installs into a staging folder only: some files go to /etc and /lib.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZKV_PACKAGE_PREFIX})
set(CPACK_INSTALL_PREFIX ${ZKV_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZKV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by name at run time, so no library link shows them: the camera pipelines (decoding,
# RTSP, H.264/H.265 parsing and decoding, conversion, the X11 video sinks) and the network
# check's ping. libmodbus (LGPL-2.1+, the PLC interface) is linked dynamically; it is named
# here as well, so the package says so whatever dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, \
gstreamer1.0-plugins-bad, gstreamer1.0-libav, gstreamer1.0-x, iputils-ping, libmodbus5")
# The window's texts are Chinese unless --language English is given.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")

file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles "${ZKV_CONFFILES}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/scripts/debian/postinst
    ${PROJECT_SOURCE_DIR}/scripts/debian/postrm)
if(ZKV_CONFFILES)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
