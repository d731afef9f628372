# The App deliverable: a shared library holding the app logic and screens, built as the QML
# module Harmora.App and started by the host.

# Changa, from the font package the install step fetched, one merged TrueType file per weight.
set(HARMORA_FONT_DIR "${CMAKE_SOURCE_DIR}/third_party/npm/node_modules/@fontsource/changa/files")
if(NOT EXISTS "${HARMORA_FONT_DIR}/changa-latin-400-normal.woff2")
  message(FATAL_ERROR "The Changa font files are missing; run scripts/install-deps first.")
endif()
find_program(HARMORA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(harmora_fonts "")
foreach(weight 400 500 600 700)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/fonts/Changa-${weight}.ttf")
  set(ins "")
  foreach(subset latin latin-ext arabic)
    list(APPEND ins "${HARMORA_FONT_DIR}/changa-${subset}-${weight}-normal.woff2")
  endforeach()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/fonts"
    COMMAND ${HARMORA_PYTHON3} "${CMAKE_SOURCE_DIR}/scripts/merge-fonts.py" "${out}" ${ins}
    DEPENDS ${ins} "${CMAKE_SOURCE_DIR}/scripts/merge-fonts.py"
    COMMENT "Merging Changa ${weight}")
  set_source_files_properties("${out}" PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS "fonts/Changa-${weight}.ttf")
  list(APPEND harmora_fonts "${out}")
endforeach()

# The logo, drawn as SVG and rendered to PNG at build time.
set(harmora_logo "${CMAKE_CURRENT_BINARY_DIR}/assets/images/logo_harmora.png")
add_custom_command(OUTPUT "${harmora_logo}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/assets/images"
  COMMAND svg_to_png "${CMAKE_CURRENT_SOURCE_DIR}/assets/images/logo_harmora.svg" "${harmora_logo}" 512
  DEPENDS svg_to_png "${CMAKE_CURRENT_SOURCE_DIR}/assets/images/logo_harmora.svg")
set_source_files_properties("${harmora_logo}" PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS "assets/images/logo_harmora.png")

# The C++ sources by layer (see cmake/layers.cmake); each compiles with its layer's view.
set(harmora_core_sources
  utilities/constants.cpp utilities/constants.h
  utilities/format_duration.cpp utilities/format_duration.h
  utilities/artwork_paths.cpp utilities/artwork_paths.h
  theme/app_theme.cpp theme/app_theme.h)
set(harmora_services_sources
  services/guard.cpp services/guard.h
  services/my_show_dialog.cpp services/my_show_dialog.h
  services/player_channel.cpp services/player_channel.h)
set(harmora_providers_sources
  providers/theme_provider.cpp providers/theme_provider.h
  providers/tuning.cpp providers/tuning.h
  providers/library_provider.cpp providers/library_provider.h providers/library_artwork.h
  providers/library_build.cpp providers/library_file_scan.cpp providers/library_folders.cpp providers/library_load.cpp
  providers/library_models.cpp providers/library_models.h
  providers/player_provider.cpp providers/player_provider.h providers/player_tuning.cpp
  providers/now_playing.cpp providers/now_playing.h
  providers/menu_provider.cpp providers/menu_provider.h
  providers/playlists_qml.cpp providers/playlists_qml.h
  providers/song_views.cpp providers/song_views.h
  providers/song_actions.cpp providers/song_actions.h
  providers/song_tuning.cpp providers/song_tuning.h
  providers/timer_provider.cpp providers/timer_provider.h
  providers/library_folders_qml.cpp providers/library_folders_qml.h
  providers/folder_dialog_picker.cpp providers/folder_dialog_picker.h
  providers/save_file_picker.cpp providers/save_file_picker.h
  providers/song_export.cpp providers/song_export.h
  providers/settings_info.cpp providers/settings_info.h
  providers/search_provider.cpp providers/search_provider.h)
set(harmora_integration_sources
  settings/routes.cpp settings/routes.h
  integration/onboarding_coordinator.cpp integration/onboarding_coordinator.h
  integration/artwork_sync.cpp integration/artwork_sync.h
  integration/audio_handler.cpp integration/audio_handler.h
  integration/artwork_service_instance.cpp
  integration/mpris_service.cpp integration/mpris_service.h
  integration/mpris_adaptors.cpp integration/mpris_adaptors.h
  integration/open_targets.cpp integration/open_targets.h
  integration/file_opener.cpp integration/file_opener.h
  integration/application_bus.cpp integration/application_bus.h)

qt_add_library(HarmoraApp SHARED)
qt_add_qml_module(HarmoraApp
  URI Harmora.App
  VERSION 1.0
  OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Harmora/App"
  NO_PLUGIN
  QML_FILES
    qml/Main.qml
    qml/components/AlbumArtwork.qml
    qml/components/AppDialog.qml
    qml/components/AppMenu.qml
    qml/components/IconButton.qml
    qml/components/ArtworkImage.qml
    qml/components/MessageDialog.qml
    qml/components/ProgressBar.qml
    qml/components/DelayedBusyIndicator.qml
    qml/screens/library/LibraryScreen.qml
    qml/screens/library/alert_dialogs/FrequenciesDialog.qml
    qml/screens/library/menu_bars/PlayingBar.qml
    qml/screens/library/menu_bars/AppBarLibrary.qml
    qml/screens/library/menu_bars/HeaderMenu.qml
    qml/screens/library/alert_dialogs/RateDialog.qml
    qml/screens/library/popup_menus/PlayingBarMoreOptions.qml
    qml/screens/library/popup_menus/AddToPlaylistMenu.qml
    qml/screens/library/popup_menus/SortSongsMenu.qml
    qml/screens/library/song_views/SongListView.qml
    qml/screens/library/song_views/PlayingQueueListView.qml
    qml/screens/library/popup_menus/GenresMenu.qml
    qml/screens/library/alert_dialogs/ConfirmRemoveSongDialog.qml
    qml/components/cards/SongCard.qml
    qml/components/dialogs/NotPlatformSongDialog.qml
    qml/components/DismissibleRemoveBackground.qml
    qml/components/EndOfListFooter.qml
    qml/components/EndOfListWatch.qml
    qml/components/SongRow.qml
    qml/components/CardGrid.qml
    qml/components/PlayAllButton.qml
    qml/components/AccentTag.qml
    qml/components/cards/AlbumCard.qml
    qml/components/cards/ArtistCard.qml
    qml/screens/library/song_views/AlbumListView.qml
    qml/screens/library/song_views/ArtistListView.qml
    qml/screens/library/song_views/AlbumPlayingView.qml
    qml/screens/library/song_views/ArtistPlayingView.qml
    qml/screens/library/song_views/DetailSongList.qml
    qml/screens/onboarding/OnboardingFlowScreen.qml
    qml/screens/onboarding/StepCard.qml
    qml/components/FolderPickerDialog.qml
    qml/components/SaveFileDialog.qml
    qml/components/ExportBar.qml
    qml/components/FoldersListTiles.qml
    qml/screens/library/alert_dialogs/EditLibraryDialog.qml
    qml/screens/library/alert_dialogs/ScanEstimateDialog.qml
    qml/screens/library/alert_dialogs/TimerDialog.qml
    qml/screens/library/popup_menus/SettingsDrawer.qml
    qml/screens/library/alert_dialogs/TimeLeft.qml
    qml/screens/library/alert_dialogs/NewPlaylistDialog.qml
    qml/screens/library/alert_dialogs/ConfirmRemovePlaylistDialog.qml
    qml/screens/library/list_views/PlaylistListView.qml
    qml/screens/library/list_views/PlaylistSongsView.qml
    qml/components/cards/PlaylistCard.qml
    qml/components/NewPlaylistButton.qml
    qml/components/SwipeToRemove.qml
    qml/screens/search/Search.qml
    qml/screens/library/KeyboardShortcuts.qml
    qml/screens/library/alert_dialogs/ShortcutsDialog.qml
    qml/components/FocusRing.qml
    qml/components/SongContextMenu.qml
    qml/components/ItemMenu.qml
    qml/components/ListFocusRing.qml
  SOURCES
    main.cpp app_entry.h windows_app.cpp windows_app.h
    ${harmora_core_sources} ${harmora_services_sources} ${harmora_providers_sources}
    ${harmora_integration_sources}
)
qt_add_resources(HarmoraApp "harmora_fonts" PREFIX "/Harmora/App" FILES ${harmora_fonts})
qt_add_resources(HarmoraApp "harmora_images" PREFIX "/Harmora/App" FILES "${harmora_logo}")
file(GLOB harmora_icons RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/*.svg")
qt_add_resources(HarmoraApp "harmora_icons" PREFIX "/Harmora/App" FILES ${harmora_icons})
# The type registrations add the source folder itself to the includes; that would open every
# layer to every file, so it goes (the registrations get their folders below).
get_target_property(harmora_app_includes HarmoraApp INCLUDE_DIRECTORIES)
list(REMOVE_ITEM harmora_app_includes "${CMAKE_CURRENT_SOURCE_DIR}")
set_property(TARGET HarmoraApp PROPERTY INCLUDE_DIRECTORIES "${harmora_app_includes}")
harmora_layer_sources(core ${harmora_core_sources})
harmora_layer_sources(services ${harmora_services_sources})
harmora_layer_sources(providers ${harmora_providers_sources})
harmora_layer_sources(integration ${harmora_integration_sources})
harmora_layer_sources(app main.cpp windows_app.cpp)
# The generated sources (moc, type registrations, QML cache) see the whole app; the type
# registrations include the headers by their bare names.
harmora_view(harmora_app_view app)
get_target_property(harmora_generated HarmoraApp SOURCES)
list(FILTER harmora_generated INCLUDE REGEX "qmlcache|qmltyperegistrations")
list(APPEND harmora_generated "${CMAKE_CURRENT_BINARY_DIR}/HarmoraApp_autogen/mocs_compilation.cpp")
set_source_files_properties(${harmora_generated} TARGET_DIRECTORY HarmoraApp PROPERTIES INCLUDE_DIRECTORIES
  "${harmora_app_view};${CMAKE_CURRENT_SOURCE_DIR}/theme;${CMAKE_CURRENT_SOURCE_DIR}/settings;${CMAKE_CURRENT_SOURCE_DIR}/utilities;${CMAKE_CURRENT_SOURCE_DIR}/providers;${CMAKE_CURRENT_SOURCE_DIR}/services;${CMAKE_CURRENT_SOURCE_DIR}/integration")
target_link_libraries(HarmoraApp PUBLIC
  harmora_channel harmora_platform harmora_app_preferences harmora_app_logger harmora_app_models
  harmora_app_playlists harmora_app_play_order harmora_app_artwork harmora_app_library_lists harmora_app_library_database harmora_app_genres
  harmora_app_metadata_cache harmora_app_music_folders harmora_app_mpris_mapping harmora_platform_bus
  harmora_platform_tags harmora_platform_folders harmora_tuning Qt6::Network
  Qt6::Concurrent Qt6::Quick Qt6::QuickControls2 QCoro6::Core QCoro6::Qml)
# The version text of the settings panel.
target_link_libraries(HarmoraApp PRIVATE harmora_version)

# qmlcachegen's generated C++ shadows its own parameters; keep the warning for our code only.
get_target_property(harmora_app_sources HarmoraApp SOURCES)
list(FILTER harmora_app_sources INCLUDE REGEX "qmlcache")
set_source_files_properties(${harmora_app_sources} TARGET_DIRECTORY HarmoraApp PROPERTIES COMPILE_OPTIONS "-Wno-shadow")
