# The engine's own layers: the window capture and the region layer on the Xvfb screen (the demo
# game as the captured window), the picture and text layers on surfaces, and all three in one
# composed scene read through "ShareEncodeRGB24".
orv_add_test(NAME engine_region_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_capture_test.cpp ${CMAKE_CURRENT_LIST_DIR}/region_layer_test.cpp
  LIBS engine_objs testbed_common TIMEOUT 240
  ENV ORV_GLINT32_STATE=engine_region_layer_tests
  # windows and the pointer of the shared Xvfb screen
  RESOURCE_LOCK x11_screen
  LABELS memory)
add_dependencies(engine_region_layer_tests GdiGame)

orv_add_test(NAME engine_picture_text_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_layer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/text_layer_test.cpp
  LIBS engine_objs testbed_common
  ENV ORV_GLINT32_STATE=engine_picture_text_layer_tests
  LABELS memory)

orv_add_test(NAME engine_layer_scene_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_scene_test.cpp
  LIBS engine_objs testbed_common
  ENV ORV_GLINT32_STATE=engine_layer_scene_tests
  RESOURCE_LOCK x11_screen orv_encoder_blocks
  LABELS memory)
add_dependencies(engine_layer_scene_tests GdiGame orv_shm_peer)

orv_add_benchmark(engine_layers_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layers_bench.cpp
  LIBS engine_objs)
