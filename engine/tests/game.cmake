# The game layer on the Xvfb screen with the demo games: window capture, refused frame
# descriptions and screenshots (no hook in the game), then the hooked Direct3D and GDI demos.
orv_add_test(NAME engine_game_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_layer_test.cpp ${CMAKE_SOURCE_DIR}/hook/SharedBlock.cpp
  LIBS engine_objs testbed_common TIMEOUT 240
  ENV ORV_GLINT32_STATE=engine_game_layer_tests
  RESOURCE_LOCK x11_screen glint_frame_blocks
  LABELS memory)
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

# The game layer's detection against the demo games and the launcher (their windows on the
# shared Xvfb screen, the hook's fixed frame blocks once a capture starts).
orv_add_test(NAME engine_game_check_tests
  SOURCES game_check_test.cpp support/OwnPidNamespaceMain.cpp
  LIBS engine_objs platform_window testbed_common TIMEOUT 400
  ENV ORV_GLINT32_STATE=engine_game_check_tests
  RESOURCE_LOCK x11_screen glint_frame_blocks
  LABELS memory)
add_dependencies(engine_game_check_tests orv_demo_launcher orv_d3d9_demo GdiGame orv_test_sleeper)

# The README's main job: the engine records the Direct3D demo with a picture and a text line.
orv_add_test_helper(orv_engine_main_job engine_main_job.cpp)
target_link_libraries(orv_engine_main_job PRIVATE encoder_process_fixture platform_window)
add_dependencies(orv_engine_main_job engine_live_driver OrvEncoder Outlet MivLiveCodec orv_d3d9_demo d3d9)

# The game layer recorded through the real encoder (fixed block names, the one "OrvLive"
# process, the demo's window on the shared screen, heavy on the CPU).
orv_add_test(NAME engine_game_live_tests
  SOURCES game_live_test.cpp support/OwnPidNamespaceMain.cpp
  LIBS encoder_process_fixture testbed_common platform_window TIMEOUT 300
  ENV ORV_GLINT32_STATE=engine_game_live_tests
  RESOURCE_LOCK orv_encoder_blocks orv_encoder_cpu orv_main_program x11_screen glint_frame_blocks)
add_dependencies(engine_game_live_tests engine_live_driver OrvEncoder Outlet MivLiveCodec orv_d3d9_demo d3d9)
