# Test peers shared by the update library's tests: the scripted loopback server, nginx and tinyproxy.
add_library(updater_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LoopbackServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RealPeers.cpp)
target_include_directories(updater_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(updater_test_support PUBLIC Threads::Threads)

# Locked heap, strings, sockets, URLs, dates and the HTTP client.
musdex_add_test(QorstringTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/QorstringTest.cpp LIBS updater_core)
musdex_add_test(NetutilsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetutilsTest.cpp
                LIBS updater_core updater_test_support)
musdex_add_test(UrlTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlTest.cpp LIBS updater_core)
musdex_add_test(HttpdateTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpdateTest.cpp LIBS updater_core)
musdex_add_test(HttpClientTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpClientTest.cpp
                LIBS updater_core updater_test_support)
musdex_add_test(HttpPeersTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpPeersTest.cpp
                LIBS updater_core updater_test_support)

musdex_add_fuzzer(fuzz_http_response SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzHttpResponse.cpp
                  LIBS updater_core CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_http_response)
musdex_add_fuzzer(fuzz_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzUrl.cpp
                  LIBS updater_core CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_url)
musdex_add_fuzzer(fuzz_http_date SOURCES ${CMAKE_CURRENT_LIST_DIR}/FuzzHttpDate.cpp
                  LIBS updater_core CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/fuzz_http_date)
