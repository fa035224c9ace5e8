# The source the programs of this build were made from, as one zip for the Windows release:
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<file.zip> -DTOP=<folder name inside> -P source_archive.cmake
# In a git checkout it holds every file git tracks, as it is in the working tree (changes not yet
# committed included: they are in the programs too); elsewhere (a tree unpacked from such an
# archive) every file but build folders.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR OUTPUT TOP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "source_archive.cmake needs -D${var}=...")
  endif()
endforeach()

set(files)
find_program(GIT git)
if(GIT)
  # names as they are (not quoted octal escapes): a Chinese file name stays one
  execute_process(COMMAND ${GIT} -c core.quotepath=off -C ${SOURCE_DIR} ls-files
                  OUTPUT_VARIABLE listed RESULT_VARIABLE not_git ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT not_git)
    string(REPLACE "\n" ";" files "${listed}")
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ls-files --others --exclude-standard
                    OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(untracked)
      string(REPLACE "\n" ", " untracked "${untracked}")
      message(WARNING "not in the source archive (git does not track them): ${untracked}")
    endif()
  endif()
endif()
if(NOT files)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
endif()

get_filename_component(out_dir ${OUTPUT} DIRECTORY)
set(stage ${out_dir}/source-archive-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${TOP})
set(count 0)
foreach(f IN LISTS files)
  if(f STREQUAL "" OR NOT EXISTS ${SOURCE_DIR}/${f} OR IS_DIRECTORY ${SOURCE_DIR}/${f})
    continue()  # deleted in the working tree, or a submodule
  endif()
  get_filename_component(dir ${f} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${f} DESTINATION ${stage}/${TOP}/${dir})
  math(EXPR count "${count} + 1")
endforeach()
if(NOT EXISTS ${stage}/${TOP}/CMakeLists.txt)
  message(FATAL_ERROR "no CMakeLists.txt among the ${count} source files of ${SOURCE_DIR}")
endif()
file(REMOVE ${OUTPUT}.part)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.part --format=zip -- ${TOP}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE_RECURSE ${stage})
