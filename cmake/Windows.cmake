# What the Windows build needs beyond its toolchain file: the Win32 version it targets, the
# header-only libraries of the Linux system, and room for the tests' own host libraries.

# Windows 7 and later: condition variables, slim locks and GetTickCount64; asio wants it named.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# nlohmann/json, CLI11 and asio are headers only, the same for every target. The MinGW tree has
# none of them, and the Linux include directory must not be searched (its C library headers
# would shadow MinGW's), so the three are linked into a directory of their own and described
# by small package files in place of the Linux ones.
set(vesk_headers ${CMAKE_BINARY_DIR}/header-only)
foreach(entry nlohmann CLI asio asio.hpp)
    if(NOT EXISTS /usr/include/${entry})
        message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/deps windows")
    endif()
    file(MAKE_DIRECTORY ${vesk_headers}/include)
    file(CREATE_LINK /usr/include/${entry} ${vesk_headers}/include/${entry} SYMBOLIC)
endforeach()
# Boost's headers, where installed, carry vesk serve's HTTP (Beast over Boost.Asio); without
# them vesk serve is not in the build.
if(EXISTS /usr/include/boost/beast.hpp)
    file(CREATE_LINK /usr/include/boost ${vesk_headers}/include/boost SYMBOLIC)
    set(VESK_WINDOWS_BEAST ON)
endif()
include_directories(SYSTEM ${vesk_headers}/include)

foreach(package nlohmann_json:nlohmann_json:3 CLI11:CLI11:2)
    string(REPLACE ":" ";" parts ${package})
    list(GET parts 0 name)
    list(GET parts 1 target)
    list(GET parts 2 version)
    file(WRITE ${vesk_headers}/cmake/${name}/${name}Config.cmake
         "if(NOT TARGET ${name}::${target})\n"
         "    add_library(${name}::${target} INTERFACE IMPORTED)\n"
         "endif()\n")
    file(WRITE ${vesk_headers}/cmake/${name}/${name}ConfigVersion.cmake
         "set(PACKAGE_VERSION ${version})\n"
         "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
    set(${name}_DIR ${vesk_headers}/cmake/${name} CACHE PATH "" FORCE)
endforeach()
