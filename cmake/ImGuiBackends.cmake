# Dear ImGui comes from the system package; its SDL2, OpenGL 3 and SDL
# renderer back-ends come as sources with it and are built here. The OpenGL 3
# back-end brings its own loader, which opens the system's libGL at run time.
find_package(SDL2 REQUIRED)
set(IMGUI_BACKEND_DIR /usr/share/doc/libimgui-dev/examples/backends)
add_library(imgui_sdl_backends STATIC ${IMGUI_BACKEND_DIR}/imgui_impl_sdl.cpp
                                      ${IMGUI_BACKEND_DIR}/imgui_impl_opengl3.cpp
                                      ${IMGUI_BACKEND_DIR}/imgui_impl_sdlrenderer.cpp)
target_include_directories(imgui_sdl_backends PUBLIC /usr/include/imgui PRIVATE /usr/include/imgui/backends)
# The packaged ImGui leaves its font packing and rasterising to the system stb.
target_link_libraries(imgui_sdl_backends PUBLIC imgui stb SDL2::SDL2 ${CMAKE_DL_LIBS})
target_compile_options(imgui_sdl_backends PRIVATE -w)
# The packaged loader fills its 54 function slots through an array declared
# with 53 (the union around it has room for all 54): the bounds check of the
# undefined-behaviour sanitizer is left out for that one file.
set_source_files_properties(${IMGUI_BACKEND_DIR}/imgui_impl_opengl3.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
