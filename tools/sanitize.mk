# R_MAKEVARS_USER for an AddressSanitizer and UndefinedBehaviorSanitizer
# build of the package. With CXX_STD = CXX17 only CXX17 counts.
CXX17 = g++ -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
CXX17FLAGS = -g -O1
