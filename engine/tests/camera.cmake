# The camera layer, the shared camera capture and the camera preview. The capture loads
# libCamSrc.so from the program folder, which is the test's own folder here.
orv_add_test(NAME engine_camera_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_test.cpp
  LIBS engine_test_layers
  ENV ORV_GLINT32_STATE=engine_camera_tests
  # the fixed block name "ShareEncodeRGB24"
  RESOURCE_LOCK orv_encoder_blocks
  LABELS memory)
add_dependencies(engine_camera_tests orv_shm_peer)
add_custom_command(TARGET engine_camera_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:CamSrc> ${ORV_TEST_DIR}/libCamSrc.so VERBATIM)
add_dependencies(engine_camera_tests CamSrc)

orv_add_test(NAME engine_camera_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_x11_test.cpp
  LIBS engine_objs
  ENV ORV_GLINT32_STATE=engine_camera_x11_tests
  # a window on the shared Xvfb screen
  RESOURCE_LOCK x11_screen)

orv_add_benchmark(engine_camera_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp
  LIBS engine_objs)
if(TARGET engine_camera_bench)
  add_custom_command(TARGET engine_camera_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:CamSrc> ${CMAKE_BINARY_DIR}/bench/libCamSrc.so VERBATIM)
  add_dependencies(engine_camera_bench CamSrc)
endif()
