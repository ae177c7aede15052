// A compiled script.
#include <norva/script/engine.h>

namespace norva::script {

Program::Program(std::string fileName, std::string bytecode)
    : fileName_(std::move(fileName)), bytecode_(std::move(bytecode)) {}

}  // namespace norva::script
