# The program's "link time": a UTC time stamp embedded at configure time.
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, so reproducible builds get a fixed stamp.
string(TIMESTAMP ZORIVURID_BUILD_EPOCH "%s" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildStamp.cpp.in ${CMAKE_BINARY_DIR}/generated/BuildStamp.cpp @ONLY)
