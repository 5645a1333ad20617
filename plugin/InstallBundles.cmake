# Run by `cmake --install` (see plugin/CMakeLists.txt). Installs the VST3 and LV2 bundles and the
# Standalone program.
#
# Where: with CMake's default prefix (/usr/local, nothing set), into the folders of the user who
# installs it (~/.vst3, ~/.lv2, ~/.local/bin), which hosts scan; with a prefix a packager sets (at
# configure time or with `cmake --install --prefix`), lib/vst3, lib/lv2 and bin under it.
# TIDEWELL_INSTALL_USER_FOLDERS=ON or OFF forces either. DESTDIR is honoured in both.
#
# An installed bundle is replaced whole: the new copy is made beside the old one and swapped in,
# so that a failed copy never leaves a half-installed plug-in where a host looks for it.
#
# Expects: TIDEWELL_VST3_BUNDLE, TIDEWELL_LV2_BUNDLE, TIDEWELL_STANDALONE (built artefacts),
# TIDEWELL_INSTALL_USER_FOLDERS (AUTO, ON or OFF).

if(TIDEWELL_INSTALL_USER_FOLDERS STREQUAL "AUTO")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(user_folders ON)
  else()
    set(user_folders OFF)
  endif()
else()
  set(user_folders ${TIDEWELL_INSTALL_USER_FOLDERS})
endif()

if(user_folders)
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "Installing into the user's plug-in folders needs HOME; or give a prefix: cmake --install <build> --prefix <dir>")
  endif()
  set(vst3_dir "$ENV{HOME}/.vst3")
  set(lv2_dir "$ENV{HOME}/.lv2")
  set(bin_dir "$ENV{HOME}/.local/bin")
else()
  set(vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
  set(lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
  set(bin_dir "${CMAKE_INSTALL_PREFIX}/bin")
endif()

# The command-line programs (tools/*/CMakeLists.txt) include this file for its layouts alone,
# with TIDEWELL_PROGRAMS listing their built files: into bin_dir, then nothing else.
if(DEFINED TIDEWELL_PROGRAMS)
  foreach(program IN LISTS TIDEWELL_PROGRAMS)
    if(NOT EXISTS "${program}")
      message(FATAL_ERROR "Not built: ${program} (build the project before installing)")
    endif()
    file(INSTALL "${program}" DESTINATION "${bin_dir}" USE_SOURCE_PERMISSIONS)
  endforeach()
  return()
endif()

function(tidewell_install_bundle bundle into)
  if(NOT IS_DIRECTORY "${bundle}")
    message(FATAL_ERROR "Not built: ${bundle} (build the project before installing)")
  endif()
  get_filename_component(name "${bundle}" NAME)
  set(dir "$ENV{DESTDIR}${into}")
  set(staging "${dir}/.${name}.installing")
  file(REMOVE_RECURSE "${staging}")
  file(MAKE_DIRECTORY "${staging}")
  file(COPY "${bundle}" DESTINATION "${staging}" USE_SOURCE_PERMISSIONS)
  file(REMOVE_RECURSE "${dir}/${name}")
  file(RENAME "${staging}/${name}" "${dir}/${name}")
  file(REMOVE_RECURSE "${staging}")
  message(STATUS "Installed: ${dir}/${name}")
endfunction()

tidewell_install_bundle("${TIDEWELL_VST3_BUNDLE}" "${vst3_dir}")
tidewell_install_bundle("${TIDEWELL_LV2_BUNDLE}" "${lv2_dir}")

if(NOT EXISTS "${TIDEWELL_STANDALONE}")
  message(FATAL_ERROR "Not built: ${TIDEWELL_STANDALONE} (build the project before installing)")
endif()
# file(INSTALL) puts DESTDIR in front itself.
file(INSTALL "${TIDEWELL_STANDALONE}" DESTINATION "${bin_dir}" USE_SOURCE_PERMISSIONS)
