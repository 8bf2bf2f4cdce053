# The VST 3 SDK sources unpacked by scripts/install-deps, compiled here: the trixie
# binary libraries need a newer glibc than this system has.
set(VST3_SDK_DIR "${LM_DEPS_DIR}/vst3sdk")
if(NOT EXISTS "${VST3_SDK_DIR}/public.sdk/source/vst/hosting/module_linux.cpp")
  message(FATAL_ERROR "VST 3 SDK not found in ${VST3_SDK_DIR}: run scripts/install-deps")
endif()

set(_sdk "${VST3_SDK_DIR}")
set(_vst "${_sdk}/public.sdk/source/vst")
file(GLOB _sdk_base_sources "${_sdk}/base/source/*.cpp")

# Shared by both sides: base, interface ids, memory stream.
add_library(vst3_base STATIC
  ${_sdk_base_sources}
  ${_sdk}/base/thread/source/flock.cpp
  ${_sdk}/pluginterfaces/base/conststringtable.cpp
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/public.sdk/source/common/memorystream.cpp
  ${_sdk}/public.sdk/source/common/commoniids.cpp
  ${_vst}/vstinitiids.cpp
  ${_vst}/utility/stringconvert.cpp)
target_include_directories(vst3_base SYSTEM PUBLIC "${_sdk}")
target_compile_definitions(vst3_base PUBLIC $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
set_target_properties(vst3_base PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(vst3_base PRIVATE -w)
target_link_libraries(vst3_base PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
# The SDK's default Linux reference count reads the counter again after its atomic add, so
# two threads releasing one object (a message the audio thread sends to the main thread) can
# both see zero and delete it twice. Its <stdatomic.h> branch returns the sum of the atomic
# add itself; that header offers the C atomics to C++ from C++23 on (clang 14 calls it c++2b).
set_source_files_properties("${_sdk}/pluginterfaces/base/funknown.cpp" PROPERTIES
  COMPILE_DEFINITIONS SMTG_USE_STDATOMIC_H=1 COMPILE_OPTIONS $<IF:$<CXX_COMPILER_ID:Clang>,-std=c++2b,-std=c++23>)

# Host side: module loader, plug provider, host classes, connection proxy and helpers.
add_library(vst3_hosting STATIC
  ${_sdk}/public.sdk/source/common/threadchecker_linux.cpp
  ${_vst}/hosting/module.cpp
  ${_vst}/hosting/module_linux.cpp
  ${_vst}/hosting/plugprovider.cpp
  ${_vst}/hosting/hostclasses.cpp
  ${_vst}/hosting/connectionproxy.cpp
  ${_vst}/hosting/parameterchanges.cpp
  ${_vst}/hosting/eventlist.cpp
  ${_vst}/hosting/processdata.cpp
  ${_vst}/hosting/pluginterfacesupport.cpp
  ${_vst}/moduleinfo/moduleinfoparser.cpp)
target_compile_options(vst3_hosting PRIVATE -w)
target_link_libraries(vst3_hosting PUBLIC vst3_base)

# Plug-in side, for the project's own test plugins. The single-component base is left out: it
# recompiles the edit controller under other names unless told otherwise, so a module that
# uses it compiles it itself (see testplugins/lm_test_effects).
add_library(vst3_plugin_side STATIC
  ${_vst}/vstaudioeffect.cpp
  ${_vst}/vstcomponent.cpp
  ${_vst}/vstcomponentbase.cpp
  ${_vst}/vsteditcontroller.cpp
  ${_vst}/vstbus.cpp
  ${_vst}/vstparameters.cpp
  ${_sdk}/public.sdk/source/common/pluginview.cpp
  ${_sdk}/public.sdk/source/main/pluginfactory.cpp
  ${_sdk}/public.sdk/source/main/moduleinit.cpp)
set_target_properties(vst3_plugin_side PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(vst3_plugin_side PRIVATE -w)
target_link_libraries(vst3_plugin_side PUBLIC vst3_base)

# The project's own test plugins. Not <build>/vst3: the folder beside the executable is one
# the VST 3 scan searches, and a user's scan must list installed plugins only.
set(LM_TEST_VST3_DIR "${CMAKE_BINARY_DIR}/testplugins/vst3")

# lm_add_vst3_bundle(<name> <sources>...) builds ${LM_TEST_VST3_DIR}/<name>.vst3 with the
# Linux bundle layout; the module entry points come from the SDK's linuxmain.cpp.
function(lm_add_vst3_bundle name)
  add_library(${name} MODULE ${ARGN} "${VST3_SDK_DIR}/public.sdk/source/main/linuxmain.cpp")
  # The SDK is linked statically: keep its symbols inside the module, as a real plugin does.
  target_link_libraries(${name} PRIVATE vst3_plugin_side -Wl,--exclude-libs,ALL)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${LM_TEST_VST3_DIR}/${name}.vst3/Contents/x86_64-linux")
endfunction()

# lm_single_component_effect_source(<var>): the SDK's single-component base, for a bundle whose
# component is its own controller. Told that the module links the real edit controller, it does
# not recompile one under other names.
function(lm_single_component_effect_source var)
  set(source "${VST3_SDK_DIR}/public.sdk/source/vst/vstsinglecomponenteffect.cpp")
  set_source_files_properties("${source}" PROPERTIES
    COMPILE_DEFINITIONS PROJECT_INCLUDES_VSTEDITCONTROLLER=1
    COMPILE_OPTIONS -w)
  set(${var} "${source}" PARENT_SCOPE)
endfunction()
