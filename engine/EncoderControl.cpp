// The encoder's run-time block: upload speed and the two volumes.
#include "engine/OrvLiveAdmin.h"

#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"

int COrvLiveAdmin::GetCurUploadSpeed(int* pnSpeed) {
  if (!pnSpeed) return ORVADMIN_E_NOTAVAILABLE;
  if (!m_pSmInfoParam || !m_pSmInfoParamMem) {
    *pnSpeed = 0;
    return ORVADMIN_E_NOTAVAILABLE;
  }
  m_pSmInfoParamMem->Lock();
  *pnSpeed = static_cast<int>(m_pSmInfoParam->nUploadSpeed);
  m_pSmInfoParamMem->Unlock();
  return ORVADMIN_OK;
}

int COrvLiveAdmin::SetBgAudioVolume(float fVolume) {
  if (!m_pSmInfoParam || !m_pSmInfoParamMem) return ORVADMIN_E_NOTAVAILABLE;
  m_pSmInfoParamMem->Lock();
  m_pSmInfoParam->fVolBackground = fVolume;
  m_pSmInfoParamMem->Unlock();
  return ORVADMIN_OK;
}

int COrvLiveAdmin::SetMicrophoneVolume(float fVolume) {
  if (!m_pSmInfoParam || !m_pSmInfoParamMem) return ORVADMIN_E_NOTAVAILABLE;
  m_pSmInfoParamMem->Lock();
  m_pSmInfoParam->fVolMicrophone = fVolume;
  m_pSmInfoParamMem->Unlock();
  return ORVADMIN_OK;
}
