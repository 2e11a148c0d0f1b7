#pragma once

// One piece of work for a worker, which calls exec() once and then deletes the object, both on its
// own thread.
class BaseGLTAction {
public:
    virtual ~BaseGLTAction() = default;
    virtual void exec() = 0;
};
