# melova.exe on Windows: a window program (no console window opens beside it), with the
# program's icon for Explorer and the task bar, and its version in the file's properties.
set_target_properties(melova PROPERTIES WIN32_EXECUTABLE ON)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size ${icon_sizes})
  list(APPEND icon_pngs ${CMAKE_CURRENT_SOURCE_DIR}/data/icons/melova-${size}.png)
endforeach()
set(melova_ico ${CMAKE_CURRENT_BINARY_DIR}/windows/melova.ico)
add_custom_command(OUTPUT ${melova_ico}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/scripts/windows/make-ico ${melova_ico} ${icon_pngs}
  DEPENDS ${icon_pngs} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/windows/make-ico
  COMMENT "Making the program's icon")

string(REPLACE "." "," version_commas "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/windows/melova.rc CONTENT "#include <winver.h>
1 ICON \"melova.ico\"
VS_VERSION_INFO VERSIONINFO
FILEVERSION ${version_commas}
PRODUCTVERSION ${version_commas}
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"041104B0\"
    BEGIN
      VALUE \"FileDescription\", \"Melova\"
      VALUE \"FileVersion\", \"${PROJECT_VERSION}\"
      VALUE \"InternalName\", \"melova\"
      VALUE \"OriginalFilename\", \"melova.exe\"
      VALUE \"ProductName\", \"Melova\"
      VALUE \"ProductVersion\", \"${PROJECT_VERSION}\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x0411, 1200
  END
END
")
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/windows/melova.rc PROPERTIES OBJECT_DEPENDS ${melova_ico})
target_sources(melova PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/windows/melova.rc)

# Beside the program, what the Windows end-to-end test and figures drive (tests/windows,
# bench/windows): the minimal Qt window whose start-up the program's is measured against, built
# the same way, and the library tool that registers folders in a data.mdb.
add_executable(windows_minimal_window bench/minimal_window.cpp)
target_link_libraries(windows_minimal_window PRIVATE Qt6::Widgets)
target_include_directories(windows_minimal_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
set_target_properties(windows_minimal_window PROPERTIES WIN32_EXECUTABLE ON)
add_executable(windows_library_tool bench/library_bench.cpp)
target_link_libraries(windows_library_tool PRIVATE melova_core)
# The least a WASAPI program takes under the same Wine and sound server: the floor under the
# WASAPI output's figures (bench/windows).
add_executable(windows_wasapi_floor bench/windows/wasapi_floor.cpp)
target_link_libraries(windows_wasapi_floor PRIVATE ole32)
