# The ARA SDK (ARA_API and ARA_Library at their public tag releases/2.3.0), built in place from
# the folder LM_ARA_SDK_DIR names; it is never copied into this repository.
set(LM_ARA_SDK_DIR "${CMAKE_SOURCE_DIR}/../shared/ara-sdk" CACHE PATH
    "Folder holding ARA_API and ARA_Library of the ARA SDK 2.3.0")
if(NOT EXISTS "${LM_ARA_SDK_DIR}/ARA_API/ARAInterface.h"
   OR NOT EXISTS "${LM_ARA_SDK_DIR}/ARA_Library/Dispatch/ARAHostDispatch.cpp")
  message(FATAL_ERROR "ARA SDK not found in ${LM_ARA_SDK_DIR}: put the ARA_API and ARA_Library repositories "
                      "at tag releases/2.3.0 there, or pass -DLM_ARA_SDK_DIR=<folder holding both>")
endif()

set(_ara_lib "${LM_ARA_SDK_DIR}/ARA_Library")

# The API headers: included as "ARA_API/ARAInterface.h".
add_library(ara_api INTERFACE)
target_include_directories(ara_api SYSTEM INTERFACE "${LM_ARA_SDK_DIR}")

# lm_add_ara_library(<name> <sources>...): one side of the ARA Library. Its API validation
# stays on in every build: a plug-in built with it reports each misuse by its host through the
# host's assert function, which is how the tests prove our host uses the API correctly.
function(lm_add_ara_library name)
  add_library(${name} STATIC "${_ara_lib}/Debug/ARADebug.c" ${ARGN})
  target_link_libraries(${name} PUBLIC ara_api)
  target_compile_definitions(${name} PUBLIC ARA_VALIDATE_API_CALLS=1)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PRIVATE -w)
endfunction()

lm_add_ara_library(ara_host "${_ara_lib}/Dispatch/ARAHostDispatch.cpp")
lm_add_ara_library(ara_plugin_side
  "${_ara_lib}/Dispatch/ARAPlugInDispatch.cpp"
  "${_ara_lib}/PlugIn/ARAPlug.cpp"
  "${_ara_lib}/Utilities/ARAChannelFormat.cpp")
