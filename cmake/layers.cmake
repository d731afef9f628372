# Include views. A file may include only its own layer and the layers below it:
#   base (channel, platform, the tuning table, the app's entry point)
#   → core (models, utilities, preferences, theme) → services → providers
#   → integration (what ties providers to the desktop, and the routes) → app
# and, beside the app, the host's audio and catalogue. Each view is a build folder of links named
# as the includes spell them ("models/song.h"); a target gets only its view, never the source root,
# so a wrong-way include fails to compile.
set(HARMORA_LAYER_PATHS
  channel=channel platform=platform tuning=tuning app_entry.h=app/app_entry.h
  models=app/models utilities=app/utilities preferences=app/preferences theme=app/theme
  services=app/services providers=app/providers integration=app/integration settings=app/settings
  windows_app.h=app/windows_app.h audio=host/audio catalogue=host/catalogue)

set(HARMORA_VIEW_base channel platform tuning app_entry.h)
set(HARMORA_VIEW_core ${HARMORA_VIEW_base} models utilities preferences theme)
set(HARMORA_VIEW_services ${HARMORA_VIEW_core} services)
set(HARMORA_VIEW_providers ${HARMORA_VIEW_services} providers)
set(HARMORA_VIEW_integration ${HARMORA_VIEW_providers} integration settings)
set(HARMORA_VIEW_app ${HARMORA_VIEW_integration} windows_app.h)
set(HARMORA_VIEW_audio ${HARMORA_VIEW_base} audio)
set(HARMORA_VIEW_catalogue ${HARMORA_VIEW_base} catalogue)
set(HARMORA_VIEW_host ${HARMORA_VIEW_base} audio catalogue)
# Tests, benchmarks and tools sit on top of everything.
set(HARMORA_VIEW_all ${HARMORA_VIEW_app} audio catalogue)

# Sets `out` to the folder of `view`, made on first use.
function(harmora_view out view)
  if(NOT DEFINED HARMORA_VIEW_${view})
    message(FATAL_ERROR "No include view named ${view}")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/include-views/${view}")
  foreach(name IN LISTS HARMORA_VIEW_${view})
    foreach(pair IN LISTS HARMORA_LAYER_PATHS)
      if(pair MATCHES "^${name}=(.*)$")
        if(NOT EXISTS "${dir}/${name}")
          file(MAKE_DIRECTORY "${dir}")
          file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1}" "${dir}/${name}" SYMBOLIC)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Gives `target`'s own sources the includes of `view`. Views never pass on to consumers: each
# consumer has its own, which holds the layers below it.
function(harmora_layer target view)
  harmora_view(dir ${view})
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()

# The same for single sources of a target that spans layers.
function(harmora_layer_sources view)
  harmora_view(dir ${view})
  set_source_files_properties(${ARGN} PROPERTIES INCLUDE_DIRECTORIES "${dir}")
endfunction()
