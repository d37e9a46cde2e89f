# The game layer on the Xvfb screen with the demo games: window capture, refused frame
# descriptions and screenshots (no hook in the game), then the hooked Direct3D and GDI demos.
orv_add_test(NAME engine_game_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_layer_test.cpp ${CMAKE_SOURCE_DIR}/hook/SharedBlock.cpp
  LIBS engine_objs testbed_common TIMEOUT 240
  ENV ORV_GLINT32_STATE=engine_game_layer_tests
  RESOURCE_LOCK x11_screen glint_frame_blocks)
add_dependencies(engine_game_layer_tests GdiGame)

orv_add_test(NAME engine_game_hook_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_hook_test.cpp ${CMAKE_SOURCE_DIR}/hook/SharedBlock.cpp
  LIBS engine_objs testbed_common TIMEOUT 300
  ENV ORV_GLINT32_STATE=engine_game_hook_tests
  RESOURCE_LOCK x11_screen glint_frame_blocks)
add_dependencies(engine_game_hook_tests GdiGame orv_d3d9_demo d3d9)

orv_add_benchmark(engine_game_layer_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_bench.cpp ${CMAKE_SOURCE_DIR}/hook/SharedBlock.cpp
  LIBS engine_objs testbed_common)
if(TARGET engine_game_layer_bench)
  add_dependencies(engine_game_layer_bench orv_d3d9_demo d3d9)
endif()
