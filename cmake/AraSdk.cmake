# The ARA SDK (ARA_API and ARA_Library at their public tag releases/2.3.0), built in place from
# the folder LM_ARA_SDK_DIR names; it is never copied into this repository. It is not packaged,
# so ARA hosting is a part of the build that is on when the SDK is there (LM_HAVE_ARA) and left
# out otherwise: the ARA commands then answer that it is not available, and the tests that need
# the SDK are listed as skipped with that reason.
set(LM_ARA_SDK_DIR "${CMAKE_SOURCE_DIR}/../shared/ara-sdk" CACHE PATH
    "Folder holding ARA_API and ARA_Library of the ARA SDK 2.3.0")
set(LM_NO_ARA_REASON "ARA hosting is not available in this build")
if(EXISTS "${LM_ARA_SDK_DIR}/ARA_API/ARAInterface.h"
   AND EXISTS "${LM_ARA_SDK_DIR}/ARA_Library/Dispatch/ARAHostDispatch.cpp")
  set(LM_HAVE_ARA ON)
else()
  set(LM_HAVE_ARA OFF)
endif()
if(NOT LM_HAVE_ARA)
  message(NOTICE "ARA hosting is off: no ARA SDK in ${LM_ARA_SDK_DIR}; to switch it on, put the ARA_API and "
                 "ARA_Library repositories at tag releases/2.3.0 there, or pass -DLM_ARA_SDK_DIR=<folder holding both>")
  return()
endif()

set(_ara_lib "${LM_ARA_SDK_DIR}/ARA_Library")

# The API headers: included as "ARA_API/ARAInterface.h".
add_library(ara_api INTERFACE)
target_include_directories(ara_api SYSTEM INTERFACE "${LM_ARA_SDK_DIR}")

# lm_add_ara_library(<name> <sources>...): one side of the ARA Library.
function(lm_add_ara_library name)
  add_library(${name} STATIC "${_ara_lib}/Debug/ARADebug.c" ${ARGN})
  target_link_libraries(${name} PUBLIC ara_api)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PRIVATE -w)
endfunction()

# The host side without the library's own checks of the plug-in: a plug-in's misuse must not
# stop this process (in debug configurations those checks abort).
lm_add_ara_library(ara_host "${_ara_lib}/Dispatch/ARAHostDispatch.cpp")
target_compile_definitions(ara_host PUBLIC ARA_VALIDATE_API_CALLS=0)
# The plug-in side for our test plug-in, validating in every build: it reports each misuse by
# its host through the host's assert function, which is how the tests prove our host uses the
# API correctly.
lm_add_ara_library(ara_plugin_side
  "${_ara_lib}/Dispatch/ARAPlugInDispatch.cpp"
  "${_ara_lib}/PlugIn/ARAPlug.cpp"
  "${_ara_lib}/Utilities/ARAChannelFormat.cpp")
target_compile_definitions(ara_plugin_side PUBLIC ARA_VALIDATE_API_CALLS=1)
