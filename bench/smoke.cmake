# SPDX-License-Identifier: MIT

# Makes the smallest photo and the hostile files, and runs every benchmark on
# them once.
execute_process(COMMAND ${GRAPHICS_BENCH} make-photos ${PHOTOS} --small COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GRAPHICS_BENCH} make-hostile ${PHOTOS}/hostile COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PRESS_BENCH} image-area OUTPUT_VARIABLE area
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GRAPHICS_BENCH} --photos=${PHOTOS} --area=${area}
    --hostile=${PHOTOS}/hostile --benchmark_min_time=0 COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PRESS_BENCH} --photos=${PHOTOS} --benchmark_min_time=0
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PRESS_BENCH} paired ${PHOTOS} 1 COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PRESS_BENCH} layout COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PRESS_BENCH} turbojpeg ${PHOTOS}/jpeg-1mp.jpg COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GRAPHICS_BENCH} crossover 1 COMMAND_ERROR_IS_FATAL ANY)
