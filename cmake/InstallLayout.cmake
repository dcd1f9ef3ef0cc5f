# Where `cmake --install` and the packages put the programs and their data. Included before the sources:
# src/settings passes the relative places to the code that finds the data at run time (TDataPaths).
#
# Linux (FHS): programs in bin/, the read-only data in share/zorivurid/ (Templates/, translations/), the
# instrument driver plug-ins in lib/zorivurid/plugins/ (a private folder of the program, fixed rather
# than the multiarch libdir, so that it stays at the same place relative to bin/). Settings and documents
# go to the user's folders at run time.
# Windows: the layout of the build, everything beside the programs (Templates/, translations/, bin/x64/).
include(GNUInstallDirs)

if(WIN32)
    set(ZORIVURID_INSTALL_DATADIR ${CMAKE_INSTALL_BINDIR})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(ZORIVURID_INSTALL_PLUGINDIR ${CMAKE_INSTALL_BINDIR}/bin/x32)
    else()
        set(ZORIVURID_INSTALL_PLUGINDIR ${CMAKE_INSTALL_BINDIR}/bin/x64)
    endif()
else()
    set(ZORIVURID_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zorivurid)
    set(ZORIVURID_INSTALL_PLUGINDIR lib/zorivurid/plugins)
endif()
set(ZORIVURID_INSTALL_TEMPLATESDIR ${ZORIVURID_INSTALL_DATADIR}/Templates)
set(ZORIVURID_INSTALL_TRANSLATIONSDIR ${ZORIVURID_INSTALL_DATADIR}/translations)

# The same places relative to the programs' folder, as the code looks for them.
function(zorivurid_path_from_bin out dir)
    cmake_path(RELATIVE_PATH dir BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR} OUTPUT_VARIABLE relative)
    set(${out} ${relative} PARENT_SCOPE)
endfunction()
zorivurid_path_from_bin(ZORIVURID_DATADIR_FROM_BIN ${ZORIVURID_INSTALL_DATADIR})
zorivurid_path_from_bin(ZORIVURID_PLUGINDIR_FROM_BIN ${ZORIVURID_INSTALL_PLUGINDIR})
