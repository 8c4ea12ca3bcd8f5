// A handler of the tests: logs its name with each draw hook it is asked and
// answers as told.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "velum/handler.h"

namespace velumtest {

template <class Base, class Target>
class LoggingHandler : public Base {
 public:
  LoggingHandler(std::vector<std::string>* log, std::string name, bool beginAnswer, bool endAnswer = false)
      : log_(log), name_(std::move(name)), beginAnswer_(beginAnswer), endAnswer_(endAnswer) {}
  bool OnDrawBegin(Target*) override {
    log_->push_back(name_ + ".begin");
    return beginAnswer_;
  }
  bool OnDrawEnd(Target*) override {
    log_->push_back(name_ + ".end");
    return endAnswer_;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  bool beginAnswer_;
  bool endAnswer_;
};

using LoggingDrawHandler = LoggingHandler<velum::DrawHandler, velum::Element>;
using LoggingAreaHandler = LoggingHandler<velum::AreaHandler, velum::Area>;

}  // namespace velumtest
