# Provides the imported target onnxruntime::onnxruntime: the system package first,
# then a release folder or restored NuGet package named by ONNXRUNTIME_ROOT.
set(ONNXRUNTIME_ROOT "$ENV{ONNXRUNTIME_ROOT}" CACHE PATH "ONNX Runtime release or NuGet package folder")
pkg_check_modules(ORT_PC IMPORTED_TARGET libonnxruntime)
if(ORT_PC_FOUND)
  add_library(onnxruntime::onnxruntime ALIAS PkgConfig::ORT_PC)
  return()
endif()
find_path(ORT_INCLUDE_DIR onnxruntime_cxx_api.h
  PATHS ${ONNXRUNTIME_ROOT}
  PATH_SUFFIXES include include/onnxruntime build/native/include
  NO_DEFAULT_PATH REQUIRED)
find_library(ORT_LIBRARY onnxruntime
  PATHS ${ONNXRUNTIME_ROOT}
  PATH_SUFFIXES lib runtimes/linux-x64/native
  NO_DEFAULT_PATH REQUIRED)
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION ${ORT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ORT_INCLUDE_DIR})
# Keep the runtime beside the program so the build folder runs on its own; the
# NuGet package ships the library without the file its SONAME names.
get_filename_component(ORT_LIBRARY_DIR ${ORT_LIBRARY} DIRECTORY)
file(GLOB ORT_RUNTIME_FILES "${ORT_LIBRARY_DIR}/libonnxruntime*.so*")
file(COPY ${ORT_RUNTIME_FILES} DESTINATION ${CMAKE_BINARY_DIR}/bin)
if(NOT EXISTS ${ORT_LIBRARY_DIR}/libonnxruntime.so.1)
  configure_file(${ORT_LIBRARY} ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1 COPYONLY)
endif()
