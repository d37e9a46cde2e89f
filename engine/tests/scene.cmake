# The scene: layer geometry, the common layer contract, the source control manager.
# Test layers of every type number for the scene's tests (also for the compositor's).
add_library(engine_test_layers STATIC ${CMAKE_CURRENT_LIST_DIR}/support/TestLayers.cpp)
target_link_libraries(engine_test_layers PUBLIC engine_objs)

orv_add_test(NAME engine_layer_geometry_tests LABELS memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_geometry_test.cpp
  LIBS engine_objs)

orv_add_test(NAME engine_layer_tests LABELS memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_base_test.cpp
  LIBS engine_test_layers)

orv_add_test(NAME engine_source_manager_tests LABELS memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_manager_test.cpp ${CMAKE_SOURCE_DIR}/hook/SharedBlock.cpp
  LIBS engine_test_layers
  ENV ORV_GLINT32_STATE=engine_source_manager_tests)

orv_add_test(NAME engine_layer_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_x11_test.cpp
  LIBS engine_test_layers
  # windows on the shared Xvfb screen
  RESOURCE_LOCK x11_screen)

orv_add_benchmark(engine_layer_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_bench.cpp
  LIBS engine_test_layers)

# The compositor: the shared encode frame read by a second process (orv_shm_peer), the preview.
orv_add_test(NAME engine_compositor_tests LABELS memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_test.cpp
  LIBS engine_test_layers TIMEOUT 300
  ENV ORV_GLINT32_STATE=engine_compositor_tests
  # the fixed block name "ShareEncodeRGB24"
  RESOURCE_LOCK orv_encoder_blocks)
add_dependencies(engine_compositor_tests orv_shm_peer)

orv_add_test(NAME engine_compositor_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_x11_test.cpp
  LIBS engine_test_layers
  ENV ORV_GLINT32_STATE=engine_compositor_x11_tests
  RESOURCE_LOCK x11_screen orv_encoder_blocks)
add_dependencies(engine_compositor_x11_tests orv_shm_peer)

# Also built with ThreadSanitizer by scripts/test-tsan.
orv_add_test(NAME engine_compositor_race_tests LABELS memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_race_test.cpp
  LIBS engine_test_layers
  ENV ORV_GLINT32_STATE=engine_compositor_race_tests
  RESOURCE_LOCK orv_encoder_blocks)

orv_add_benchmark(engine_compositor_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_bench.cpp
  LIBS engine_test_layers)
