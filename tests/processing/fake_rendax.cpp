// A stand-in resume processor server for the wrapper's tests, speaking the real protocol. Each
// operation takes its behaviour from the first line of the file named by ResumeFileName (and
// removes that line, so a file scripts one attempt per line):
//   ok TEXT          Done OK; ResumeContent and XMLResume read back TEXT
//   fail MESSAGE     Done failed with MESSAGE
//   lasting MESSAGE  Done failed with MESSAGE, marked as a failure no retry can mend
//   late MS TEXT     answers "ok TEXT" after MS milliseconds
//   hang             never answers, and stops reading its input
//   exit CODE        exits at once with CODE, mid-request
// Every operation appends "PID WHAT PROPERTY=VALUE..." to that file's name + ".log".
#include "rendax/component/protocol.h"

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

using gleanwell::rendax::FrameDecoder;
using gleanwell::rendax::FrameWriter;
using gleanwell::rendax::Message;
using gleanwell::rendax::MessageKind;

namespace {

std::string TakeFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    std::stringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream(path, std::ios::trunc) << rest.str();
    return first;
}

}  // namespace

int main() {
    FrameDecoder decoder;
    FrameWriter writer(STDOUT_FILENO);
    std::map<std::uint32_t, std::map<std::string, std::string>> instances;
    std::uint32_t lastHandle = 0;
    Message request;
    while (gleanwell::rendax::ReadMessage(STDIN_FILENO, decoder, request) ==
           FrameDecoder::Status::Message) {
        Message reply;
        reply.kind = MessageKind::Ok;
        reply.id = request.id;
        reply.instance = request.instance;
        auto& properties = instances[request.instance];
        switch (request.kind) {
            case MessageKind::Create:
                reply.instance = ++lastHandle;
                instances[lastHandle];
                break;
            case MessageKind::SetProperty:
                properties[request.Text(0)] = request.Text(1);
                break;
            case MessageKind::GetProperty:
                reply.texts = {properties[request.Text(0)]};
                break;
            case MessageKind::Release:
                instances.erase(request.instance);
                break;
            case MessageKind::CallMethod: {
                const std::string what = request.Text(0);
                if (what != "Convert" && what != "Parse" && what != "Extract") {
                    break;
                }
                const std::string script = properties["ResumeFileName"];
                std::ofstream log(script + ".log", std::ios::app);
                log << getpid() << ' ' << what;
                for (const auto& [name, value] : properties) {
                    log << ' ' << name << '=' << value;
                }
                log << '\n';
                log.close();
                std::istringstream line(TakeFirstLine(script));
                std::string verb;
                line >> verb;
                std::string rest;
                std::getline(line >> std::ws, rest);
                if (verb == "hang") {
                    for (;;) {
                        pause();
                    }
                }
                if (verb == "exit") {
                    std::_Exit(std::atoi(rest.c_str()));
                }
                if (verb == "late") {
                    std::istringstream late(rest);
                    int ms = 0;
                    late >> ms;
                    std::getline(late >> std::ws, rest);
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    verb = "ok";
                }
                gleanwell::rendax::Outcome outcome{what, verb == "ok", rest, verb == "lasting"};
                if (outcome.ok) {
                    properties["ResumeContent"] = properties["XMLResume"] = rest;
                    outcome.message.clear();
                }
                writer.Write(gleanwell::rendax::MakeDoneEvent(request.instance, outcome));
                break;
            }
            default:
                reply.kind = MessageKind::Error;
                reply.texts = {"unexpected request"};
        }
        if (!request.IsOneWay() || reply.kind == MessageKind::Error) {
            writer.Write(reply);
        }
    }
    return 0;
}
