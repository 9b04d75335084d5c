# Dear ImGui comes from the system package; its SDL2 and SDL renderer
# back-ends come as sources with it and are built here.
find_package(SDL2 REQUIRED)
set(IMGUI_BACKEND_DIR /usr/share/doc/libimgui-dev/examples/backends)
add_library(imgui_sdl_backends STATIC ${IMGUI_BACKEND_DIR}/imgui_impl_sdl.cpp
                                      ${IMGUI_BACKEND_DIR}/imgui_impl_sdlrenderer.cpp)
target_include_directories(imgui_sdl_backends PUBLIC /usr/include/imgui PRIVATE /usr/include/imgui/backends)
# The packaged ImGui leaves its font packing and rasterising to the system stb.
target_link_libraries(imgui_sdl_backends PUBLIC imgui stb SDL2::SDL2)
target_compile_options(imgui_sdl_backends PRIVATE -w)
