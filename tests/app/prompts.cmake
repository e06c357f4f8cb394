set(prompts_src ${CMAKE_SOURCE_DIR}/src/app)

musdex_add_test(prompts_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PromptsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AboutTest.cpp
          ${prompts_src}/Askmedia.h ${prompts_src}/Askmedia.cpp ${prompts_src}/Askremove.h ${prompts_src}/Askremove.cpp
          ${prompts_src}/About.h ${prompts_src}/About.cpp ${prompts_src}/Splash.h ${prompts_src}/Splash.cpp
  LIBS forms classlib_test_support)
